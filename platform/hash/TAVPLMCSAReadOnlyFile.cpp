/*
 * Reads a regular file front to back through a POSIX descriptor and turns errno values into result
 * codes. Open stores the descriptor only once its checks have passed, so m_fd >= 0 means a file
 * ready to read. Read then moves the descriptor's own position forward with each call.
 */
#include "hash/TAVPLMCSAReadOnlyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

HRESULT FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return TAVPLMCSAReadOnlyFile::FileNotFound;
    case EACCES:
    case EPERM:
        return E_ACCESSDENIED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

} // namespace

TAVPLMCSAReadOnlyFile::~TAVPLMCSAReadOnlyFile() {
    Close();
}

void TAVPLMCSAReadOnlyFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
}

HRESULT TAVPLMCSAReadOnlyFile::Open(const KORUnicodeString& path) {
    // Drops the previous file first, so a failed Open leaves the object closed with size 0.
    Close();
    if (path.IsEmpty()) {
        return E_INVALIDARG;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below anyway.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return FromErrno(errno);
    }
    struct stat info {};
    // Asked of the descriptor, not the path, so the type checked is that of the file actually
    // read.
    if (::fstat(fd, &info) != 0) {
        // Mapped before the close, which may overwrite errno.
        const HRESULT hr = FromErrno(errno);
        ::close(fd);
        return hr;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return E_INVALIDARG;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Only a hint: a kernel that ignores it reads the file all the same.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    m_size = static_cast<std::int64_t>(info.st_size);
    return S_OK;
}

HRESULT TAVPLMCSAReadOnlyFile::Read(void* buffer, std::size_t capacity, std::size_t& read) {
    read = 0;
    if (m_fd < 0) {
        return E_UNEXPECTED;
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, capacity);
        if (got >= 0) {
            read = static_cast<std::size_t>(got);
            return S_OK;
        }
        // A signal that interrupts the read before any byte arrives is no error; the loop asks
        // again.
        if (errno != EINTR) {
            return ReadFault;
        }
    }
}
