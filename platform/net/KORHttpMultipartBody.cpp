/*
 * Produces a multipart body as a stream, through a small state machine over the request's parts.
 * Prepare fixes the boundary, measures each part and adds up the exact length, then calls Rewind
 * to load the first piece. Read copies either from m_piece (a header or delimiter) or from the
 * current content, and calls Advance whenever one of them is used up. The phases run Header,
 * Content, PartEnd for each part, then Closing and Done. Prepare has to come before Read, and the
 * sizes it measured decide how many bytes of each content are sent.
 */
#include "net/KORHttpMultipartBody.h"

#include "core/TAVPLMCSAClientUtils.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr std::string_view kFileType = "application/octet-stream";

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"') {
            out += "%22";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Returns a view into path, so path must outlive the result. "/a/b.txt" gives "b.txt", and a path
// ending in a slash gives an empty name.
std::string_view BaseName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The size of a regular file; -1 when it is none or cannot be had.
std::int64_t RegularFileSize(const KORUnicodeString& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is measured as that file, while a
    // folder or a pipe gives -1.
    if (path.IsEmpty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

} // namespace

std::string KORHttpMultipartBody::TypeForFileName(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".gif", "image/gif"},      {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},
        {".png", "image/png"},      {".svg", "image/svg+xml"}, {".txt", "text/plain"},
        {".htm", "text/html"},      {".html", "text/html"},    {".pdf", "application/pdf"},
        {".xml", "application/xml"}};
    for (const auto& [extension, type] : types) {
        // The size test comes first so that the iterator below cannot start before the name. Only
        // the name's letters are lowered, so the extensions in the table must be lower case:
        // "A.JPG" matches ".jpg".
        if (name.size() >= extension.size() &&
            std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                       [](char a, char b) {
                           return a ==
                                  (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                       })) {
            return std::string(type);
        }
    }
    return {};
}

// One index runs over both lists, the parts first and then the file parts. With 2 parts and 3
// paths, index 3 means paths[1].
std::size_t KORHttpMultipartBody::PartCount() const {
    return m_request->parts.size() + m_request->file_parts.paths.Size();
}

bool KORHttpMultipartBody::IsFilePart(std::size_t index) const {
    return index >= m_request->parts.size() || !m_request->parts[index].file_path.IsEmpty();
}

const KORUnicodeString& KORHttpMultipartBody::FilePathOf(std::size_t index) const {
    const std::size_t count = m_request->parts.size();
    return index < count ? m_request->parts[index].file_path
                         : m_request->file_parts.paths[index - count];
}

std::int64_t KORHttpMultipartBody::ContentSizeOf(std::size_t index) const {
    const std::size_t count = m_request->parts.size();
    if (index < count) {
        const KORHttpFormPart& part = m_request->parts[index];
        if (!part.file_path.IsEmpty()) {
            return m_partSizes[index];
        }
        if (part.source) {
            return part.source->GetSize();
        }
        return static_cast<std::int64_t>(part.borrowed_value.empty() ? part.value.size()
                                                                     : part.borrowed_value.size());
    }
    const auto& files = m_request->file_parts;
    const std::size_t at = index - count;
    // The given sizes count only when there is one per path. Prepare fills m_fileSizes under the
    // opposite test, so the two conditions must change together.
    return files.sizes.size() == files.paths.Size() ? files.sizes[at] : m_fileSizes[at];
}

std::string KORHttpMultipartBody::HeaderOf(std::size_t index) const {
    const std::size_t count = m_request->parts.size();
    std::string_view name;
    std::string_view filename;
    std::string_view type;
    bool file = false;
    if (index < count) {
        const KORHttpFormPart& part = m_request->parts[index];
        name = part.name.view();
        filename = part.filename.view();
        type = part.content_type.view();
        file = !part.file_path.IsEmpty();
    } else {
        const auto& files = m_request->file_parts;
        const std::size_t at = index - count;
        name = files.name.view();
        // The list of filenames may be shorter than the list of paths; an entry that is absent or
        // empty falls back to the base name below.
        filename = at < files.filenames.Size() ? files.filenames[at].view() : std::string_view();
        type = files.content_type.view();
        file = true;
    }
    if (file && filename.empty()) {
        filename = BaseName(FilePathOf(index).view());
    }
    // Declared outside the block because type may point into it until the header is built.
    std::string guessed;
    if (type.empty() && (file || !filename.empty())) {
        guessed = TypeForFileName(filename);
        // The fallback type is for files only. A value part whose filename has an unknown
        // extension keeps an empty type and gets no Content-Type line.
        type = guessed.empty() && file ? kFileType : std::string_view(guessed);
    }
    std::string header = "--" + m_boundary + "\r\nContent-Disposition: form-data; name=";
    header += Quoted(name);
    if (!filename.empty() || file) {
        header += "; filename=";
        header += Quoted(filename);
    }
    header += "\r\n";
    if (!type.empty()) {
        header += "Content-Type: ";
        header += type;
        header += "\r\n";
    }
    header += "\r\n";
    return header;
}

HRESULT KORHttpMultipartBody::Prepare(const KORHttpRequest& request, std::string& cause) {
    m_request = &request;
    // Must be set before the loop, because HeaderOf puts the boundary into each header and its
    // length counts in the total.
    m_boundary = "------------------------" + TAVPLMCSAClientUtils::GenerateTransactionUID().str();
    m_partSizes.assign(request.parts.size(), -1);
    m_fileSizes.clear();
    const auto& files = request.file_parts;
    if (!files.paths.IsEmpty() && files.sizes.size() != files.paths.Size()) {
        // A non-empty m_fileSizes also tells the loop below that the file parts have to be
        // measured here.
        m_fileSizes.resize(files.paths.Size());
    }
    m_size = 0;
    for (std::size_t i = 0; i < PartCount(); ++i) {
        if (i < request.parts.size() && IsFilePart(i)) {
            m_partSizes[i] = RegularFileSize(request.parts[i].file_path);
            if (m_partSizes[i] < 0) {
                cause =
                    "the file of form part \"" + request.parts[i].name.str() + "\" cannot be read";
                return E_INVALIDARG;
            }
        } else if (i >= request.parts.size() && !m_fileSizes.empty()) {
            const std::size_t at = i - request.parts.size();
            m_fileSizes[at] = RegularFileSize(files.paths[at]);
            if (m_fileSizes[at] < 0) {
                cause = "the file " + files.paths[at].str() + " cannot be read";
                return E_INVALIDARG;
            }
        }
        const std::int64_t content = ContentSizeOf(i);
        // Files measured above have already passed this test; it catches a negative size given by
        // the request or by a part's source.
        if (content < 0) {
            cause = "the size of the file " + FilePathOf(i).str() + " is not valid";
            return E_INVALIDARG;
        }
        // The 2 is the CRLF after the content: a header of 100 bytes with 10 bytes of content adds
        // 112. Advance builds the header again when it is sent, so HeaderOf must give the same
        // bytes both times.
        m_size += static_cast<std::int64_t>(HeaderOf(i).size()) + content + 2;
    }
    // The closing delimiter adds 6 bytes to the boundary: two dashes before it, two after it, and
    // CRLF.
    m_size += static_cast<std::int64_t>(m_boundary.size()) + 6;
    Rewind();
    return S_OK;
}

// Also clears m_error, without which Read would go on returning Failed. Sources are not rewound
// here but in Advance, when their content is reached.
void KORHttpMultipartBody::Rewind() {
    m_phase = Phase::Header;
    m_part = 0;
    m_offset = 0;
    m_left = 0;
    m_file.reset();
    m_error.clear();
    m_piece.clear();
    if (m_request && PartCount() == 0) {
        m_phase = Phase::Closing;
        m_piece = "--" + m_boundary + "--\r\n";
    } else if (m_request) {
        m_piece = HeaderOf(0);
    }
}

bool KORHttpMultipartBody::Advance() {
    m_offset = 0;
    switch (m_phase) {
    case Phase::Header:
        m_phase = Phase::Content;
        // The count comes from the size announced earlier, not from the file's present length,
        // which keeps the body equal to GetSize. m_piece still holds the old header during this
        // phase, but Read does not look at it then.
        m_left = ContentSizeOf(m_part);
        if (IsFilePart(m_part)) {
            const KORUnicodeString& path = FilePathOf(m_part);
            m_file.reset(std::fopen(path.c_str(), "rb"));
            if (!m_file) {
                m_error = "the file " + path.str() + " cannot be read";
                return false;
            }
        } else if (KORHttpBodySource* source = m_request->parts[m_part].source) {
            // Makes a body that is sent again take the source's content from its start.
            source->Rewind();
        }
        return true;
    case Phase::Content:
        // Closing the file before the next part begins keeps at most one file open at a time.
        m_file.reset();
        m_phase = Phase::PartEnd;
        m_piece = "\r\n";
        return true;
    case Phase::PartEnd:
        if (++m_part < PartCount()) {
            m_phase = Phase::Header;
            m_piece = HeaderOf(m_part);
        } else {
            m_phase = Phase::Closing;
            m_piece = "--" + m_boundary + "--\r\n";
        }
        return true;
    case Phase::Closing:
    case Phase::Done:
        m_phase = Phase::Done;
        m_piece.clear();
        return true;
    }
    return true;
}

// Fills the buffer across piece borders. With a header of 100 bytes, 10 bytes of content and a
// buffer of 64, the first call returns 64 header bytes; the second takes the other 36, the
// content, its CRLF and 16 bytes of what follows. A failure returns Failed even if this call had
// already copied bytes, and lasts until Rewind.
std::size_t KORHttpMultipartBody::Read(char* buffer, std::size_t size) {
    if (!m_error.empty()) {
        return Failed;
    }
    std::size_t written = 0;
    while (written < size && m_phase != Phase::Done) {
        if (m_phase == Phase::Content) {
            // Empty content passes through here at once, so an empty file is still opened and
            // closed and its part still gets its CRLF.
            if (m_left == 0) {
                if (!Advance()) {
                    return Failed;
                }
                continue;
            }
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::int64_t>(m_left, size - written));
            std::size_t got = 0;
            if (m_file) {
                got = std::fread(buffer + written, 1, want, m_file.get());
                // want is at least 1 here, so 0 means the end of the file or an error. A shorter
                // read is fine, as the loop asks again for the rest.
                if (got == 0) {
                    m_error = "the file " + FilePathOf(m_part).str() +
                              (std::ferror(m_file.get()) ? " could not be read"
                                                         : " became shorter while it was sent");
                    return Failed;
                }
            } else if (KORHttpBodySource* source = m_request->parts[m_part].source) {
                got = source->Read(buffer + written, want);
                // Taking 0 would repeat the loop without progress, and taking more than want would
                // push m_left below zero and written past the buffer's size.
                if (got == KORHttpBodySource::Failed || got == 0 || got > want) {
                    const std::string why = got == KORHttpBodySource::Failed
                                                ? source->GetError()
                                                : std::string("it did not give its size");
                    m_error = "the content of form part \"" + m_request->parts[m_part].name.str() +
                              "\" could not be made: " + why;
                    return Failed;
                }
            } else {
                const KORHttpFormPart& part = m_request->parts[m_part];
                const std::string_view value = part.borrowed_value.empty()
                                                   ? std::string_view(part.value)
                                                   : part.borrowed_value;
                // The position follows from what is left: a value of 10 bytes with 4 left goes on
                // at byte 6. This needs the same choice between value and borrowed_value as in
                // ContentSizeOf.
                const std::size_t from = value.size() - static_cast<std::size_t>(m_left);
                std::memcpy(buffer + written, value.data() + from, want);
                got = want;
            }
            written += got;
            m_left -= static_cast<std::int64_t>(got);
            continue;
        }
        if (m_offset == m_piece.size()) {
            if (!Advance()) {
                return Failed;
            }
            continue;
        }
        const std::size_t count = std::min(m_piece.size() - m_offset, size - written);
        std::memcpy(buffer + written, m_piece.data() + m_offset, count);
        m_offset += count;
        written += count;
    }
    return written;
}
