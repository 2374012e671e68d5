// An in-process FCS on 127.0.0.1 with a free port: POST /fcs/upload reads the multipart body
// piece by piece (never whole), computes the md5 of every "file" part and answers a receipt
// page; GET /fcs/download serves the bytes set in `files`. `mode` makes it misbehave.
#pragma once

#include "support/TestMd5.h"
#include "support/TestTempDir.h"
#include "zip/KORSysZipFile.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Requests are handled on the threads of httplib while the test looks on from its own.
// HandleUpload reads the parts, stores an Upload under m_lock and then builds the page that the
// mode asks for; HandleDownload looks the name up in files. Uploads gives the test a copy of what
// has arrived so far.
class FcsTestServer {
public:
    // Http500 and Drop spoil both uploads and downloads. The other modes change just the upload:
    // Slow delays the reading, and the rest alter the receipt page.
    enum class Mode { Good, Http500, WrongMd5, MissingMd5, NoReceipt, Drop, Slow, DoubleQuotes };

    // files[i] and sizes[i] describe the same file. partNames lists the parts in the order they
    // came, the ticket included, so its length is independent: a zip with two entries adds one
    // part name and two files.
    struct Upload {
        std::string ticket;
        std::vector<std::pair<std::string, std::string>> files; // stored name, md5
        std::vector<std::int64_t> sizes;
        std::vector<std::string> partNames;
    };

    FcsTestServer() {
        // One request per connection, so no idle connection holds up the server when it is
        // stopped.
        server.set_keep_alive_max_count(1);
        server.Post("/fcs/upload",
                    [this](const httplib::Request&, httplib::Response& res,
                           const httplib::ContentReader& reader) { HandleUpload(res, reader); });
        server.Get("/fcs/download", [this](const httplib::Request& req, httplib::Response& res) {
            HandleDownload(req, res);
        });
        // Binding before the thread starts makes the port known when the constructor returns. If
        // it fails, no thread is started and IsRunning stays false.
        m_port = server.bind_to_any_port("127.0.0.1");
        if (m_port > 0) {
            m_thread = std::thread([this] { server.listen_after_bind(); });
            // Waits up to about 2 seconds until the server accepts requests, so a test can send
            // right after construction.
            for (int i = 0; i < 2000 && !server.is_running(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    ~FcsTestServer() {
        // The thread exists only if binding worked. stop() has to come before join(), because
        // listen_after_bind does not return until then.
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }
    FcsTestServer(const FcsTestServer&) = delete;
    FcsTestServer& operator=(const FcsTestServer&) = delete;

    bool IsRunning() const { return m_port > 0 && server.is_running(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_uploads;
    }
    int MaxConcurrent() const { return m_maxConcurrent.load(); }

    std::atomic<Mode> mode{Mode::Good};
    // GET /fcs/download: the bytes per "file" query value ("" when the query has none).
    std::map<std::string, std::string> files;
    // Like files, this has no lock: fill files before a download starts and read the ticket after
    // it has ended.
    std::string lastDownloadTicket;
    httplib::Server server;

private:
    // The files of a "zip" part count as if they had come as "file" parts.
    static void UnpackZip(const std::string& bytes, Upload& upload) {
        TestTempDir dir;
        TestTempDir::WriteText(dir.Path("in.zip"), bytes);
        KORSysZipFile zip;
        std::int64_t count = 0;
        if (FAILED(zip.OpenZip(dir.Path("in.zip"), KORSysZipFile::ModeRead)) ||
            FAILED(zip.ExtractAll(dir.Path("out"), 16, count))) {
            return;
        }
        std::vector<KORUnicodeString> names;
        zip.GetEntryNames(names);
        for (const KORUnicodeString& name : names) {
            const std::string content = TestTempDir::ReadText(dir.Path("out/" + name.str()));
            upload.files.emplace_back(name.str(), TestMd5::OfText(content));
            upload.sizes.push_back(static_cast<std::int64_t>(content.size()));
        }
    }

    void HandleUpload(httplib::Response& res, const httplib::ContentReader& reader) {
        const int now = ++m_active;
        int seen = m_maxConcurrent.load();
        // Raises the maximum without a lock. With now 2 and a stored 1 the exchange writes 2. If
        // another thread was faster, the failed exchange reloads seen, and the loop ends once the
        // stored value is at least now.
        while (now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now)) {
        }
        Upload upload;
        std::string current;
        TestMd5 md5;
        std::int64_t size = 0;
        bool inFile = false;
        // Finishes the file part that is open, if there is one. The reader reports where a part
        // begins but not where it ends, so this runs at the next header and once after the last
        // part. One md5 object serves all parts, which relies on FinishHex leaving it ready for
        // the next.
        auto close = [&] {
            if (inFile) {
                upload.files.emplace_back(current, md5.FinishHex());
                upload.sizes.push_back(size);
            }
            inFile = false;
            size = 0;
        };
        std::string partName;
        std::string zipBytes;
        reader(
            [&](const httplib::MultipartFormData& part) {
                close();
                partName = part.name;
                upload.partNames.push_back(part.name);
                if (part.name == "file") {
                    inFile = true;
                    current = part.filename;
                }
                return true;
            },
            [&](const char* data, std::size_t length) {
                if (mode.load() == Mode::Slow) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                // A part can arrive in several pieces, so text is appended and the md5 is fed step
                // by step. Pieces of a part with another name are read and dropped.
                if (partName == "__fcs__jobTicket") {
                    upload.ticket.append(data, length);
                } else if (partName == "zip") {
                    zipBytes.append(data, length);
                } else if (inFile) {
                    md5.Update(data, length);
                    size += static_cast<std::int64_t>(length);
                }
                return true;
            });
        close();
        if (!zipBytes.empty()) {
            UnpackZip(zipBytes, upload);
        }
        {
            // Stored before the mode is looked at, so uploads that are answered with an error or
            // cut off appear in Uploads too.
            std::lock_guard<std::mutex> guard(m_lock);
            m_uploads.push_back(upload);
        }
        // The count covers reading and unpacking, not the sending of the answer.
        --m_active;
        const Mode m = mode.load();
        if (m == Mode::Http500) {
            res.status = 500;
            res.set_content("internal error", "text/plain");
            return;
        }
        // The quote character for the attributes of the receipt page, so a client's parser can be
        // tried with both styles.
        const char q = m == Mode::DoubleQuotes ? '"' : '\'';
        auto input = [q](const std::string& name, const std::string& value) {
            return std::string("<input type=") + q + "hidden" + q + " name=" + q + name + q +
                   " value=" + q + value + q + "/>\n";
        };
        std::string page = "\n\n<html><body><form>\n";
        if (m != Mode::NoReceipt) {
            page += input("__fcs__jobReceipt",
                          "RCPT-" + std::to_string(++m_receipts) + "-0123456789abcdef");
        }
        for (std::size_t i = 0; i < upload.files.size(); ++i) {
            // Drops the md5 of the first file alone: with three files the page still names the
            // second and third.
            if (m == Mode::MissingMd5 && i == 0) {
                continue;
            }
            std::string hash = upload.files[i].second;
            if (m == Mode::WrongMd5) {
                // 32 characters is the length of a real md5 in hex, so the value is wrong but not
                // the form.
                hash = std::string(32, '0');
            }
            page += input("md5:" + upload.files[i].first, hash);
        }
        page += "</form></body></html>\n";
        if (m == Mode::Drop) {
            const std::string half = page.substr(0, page.size() / 2);
            // Announces four times the page size and sends half of it: for 200 bytes the client is
            // promised 800 and gets 100. The second call comes with offset 100 and returns false,
            // which ends the connection early. The lambda copies half because it runs after this
            // method has returned.
            res.set_content_provider(
                page.size() * 4, "text/html",
                [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write(half.data(), half.size());
                        return true;
                    }
                    return false;
                });
            return;
        }
        res.set_content(page, "text/html; charset=UTF-8");
    }

    void HandleDownload(const httplib::Request& req, httplib::Response& res) {
        // A missing query value reads as an empty string, which is also the key for a download
        // without a "file" value.
        lastDownloadTicket = req.get_param_value("__fcs__jobTicket");
        const std::string name = req.get_param_value("file");
        const auto hit = files.find(name);
        if (hit == files.end() || mode.load() == Mode::Http500) {
            // An unknown name gives 404 even in Http500 mode.
            res.status = hit == files.end() ? 404 : 500;
            res.set_content("no such file", "text/plain");
            return;
        }
        const std::string body = hit->second;
        if (mode.load() == Mode::Drop) {
            const std::string half = body.substr(0, body.size() / 2);
            res.set_content_provider(
                body.size(), "application/octet-stream",
                [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // A body of one byte has an empty half. Writing nothing would leave the offset
                    // at 0 and bring the same call again, so that case stops at once.
                    if (offset == 0 && !half.empty()) {
                        sink.write(half.data(), half.size());
                        return true;
                    }
                    return false;
                });
            return;
        }
        res.set_content(body, "application/octet-stream");
    }

    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<Upload> m_uploads;
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxConcurrent{0};
    std::atomic<int> m_receipts{0};
};
