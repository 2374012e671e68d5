// The multipart/form-data body of a request, written piece by piece as the transfer reads it:
// each part's header, then its value (read where it is, or made by its source as it is read) or
// its file (opened when its turn
// comes, read in pieces, closed after it), then the closing delimiter. Nothing is held per
// part beyond what the request holds, so a request of many files costs no more memory than
// their paths.
//
// Contract:
// - Prepare takes the request's parts, then its file parts (KORHttpRequest::file_parts), and
//   measures the body: GetSize is its exact length (the request's Content-Length). A file
//   that cannot be measured (missing, not a regular file) fails Prepare with the cause.
// - A part: "--" boundary CRLF, "Content-Disposition: form-data; name=\"...\"" with
//   "; filename=\"...\"" when it has one (a file part always has one: its filename, else its
//   path's base name), CRLF, "Content-Type: ..." CRLF when it has a type (a file part without
//   one gets the type its filename suggests, else "application/octet-stream"; a value part
//   with a filename the type its name suggests, if any), CRLF, the content, CRLF. After the
//   last part: "--" boundary "--" CRLF. A '"' in a name or filename is sent as "%22".
// - Read fills up to `size` bytes and returns how many; 0 at the end. A source that fails or
//   ends before its size stops the body as a file does. A file that cannot be
//   opened or ends before its measured size stops the body: Read returns Failed and GetError
//   says why (a file grown since is sent cut to its measured size).
// - Rewind starts the body again from its first byte (a transfer sent again).
// - The request must stay unchanged and alive while the body is read. Not thread-safe.
#pragma once

#include "net/KORHttpRequest.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class KORHttpMultipartBody {
public:
    static constexpr std::size_t Failed = static_cast<std::size_t>(-1);

    HRESULT Prepare(const KORHttpRequest& request, std::string& cause);
    std::int64_t GetSize() const { return m_size; }
    // "multipart/form-data; boundary=...".
    std::string GetContentType() const { return "multipart/form-data; boundary=" + m_boundary; }
    const std::string& GetBoundary() const { return m_boundary; }

    std::size_t Read(char* buffer, std::size_t size);
    void Rewind();
    const std::string& GetError() const { return m_error; }

    // The type a file name suggests by its extension (letter case ignored); empty when none.
    static std::string TypeForFileName(std::string_view name);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    enum class Phase { Header, Content, PartEnd, Closing, Done };

    std::size_t PartCount() const;
    // The header of part `index`, from its "--" boundary to the empty line.
    std::string HeaderOf(std::size_t index) const;
    bool IsFilePart(std::size_t index) const;
    const KORUnicodeString& FilePathOf(std::size_t index) const;
    std::int64_t ContentSizeOf(std::size_t index) const;
    // Starts the next phase; false when the content of a part cannot be had.
    bool Advance();

    const KORHttpRequest* m_request = nullptr;
    std::string m_boundary;
    std::int64_t m_size = 0;
    // The measured size of each file among the request's parts (-1 for a value part), and of
    // each file part when the request gave no sizes.
    std::vector<std::int64_t> m_partSizes;
    std::vector<std::int64_t> m_fileSizes;

    // Reading.
    Phase m_phase = Phase::Header;
    std::size_t m_part = 0;
    std::string m_piece; // the header or delimiter being sent
    std::size_t m_offset = 0;
    std::int64_t m_left = 0; // bytes of the current content still to send
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::string m_error;
};
