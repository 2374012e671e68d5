#pragma once

#include <string>
#include <string_view>

struct evp_md_ctx_st;

// An MD5 digest fed piece by piece, for files that never sit whole in memory.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void update(std::string_view data);
    // Lower-case hex of the digest; the stream cannot be fed afterwards.
    std::string finish();

private:
    evp_md_ctx_st* ctx_ = nullptr;
    bool finished_ = false;
};
