// A regular file opened for sequential reading; the descriptor is closed on destruction.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <cstddef>
#include <cstdint>

class TAVPLMCSAReadOnlyFile {
public:
    // The open file's read error, as a result code (ERROR_READ_FAULT).
    static constexpr HRESULT ReadFault = static_cast<HRESULT>(0x8007001Eu);
    // The path names no file (ERROR_FILE_NOT_FOUND).
    static constexpr HRESULT FileNotFound = static_cast<HRESULT>(0x80070002u);

    TAVPLMCSAReadOnlyFile() = default;
    ~TAVPLMCSAReadOnlyFile();
    TAVPLMCSAReadOnlyFile(const TAVPLMCSAReadOnlyFile&) = delete;
    TAVPLMCSAReadOnlyFile& operator=(const TAVPLMCSAReadOnlyFile&) = delete;

    // Opens a local file-system path (already in "/" form). Anything but a regular file is
    // refused with E_INVALIDARG; a missing file gives FileNotFound, a denied one E_ACCESSDENIED.
    HRESULT Open(const KORUnicodeString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The size found when the file was opened.
    std::int64_t GetSize() const { return m_size; }

    // Reads up to capacity bytes at the current position; read is 0 at the end of the file.
    HRESULT Read(void* buffer, std::size_t capacity, std::size_t& read);

private:
    int m_fd = -1;
    std::int64_t m_size = 0;
};
