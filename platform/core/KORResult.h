// Result codes in the HRESULT style: non-negative is success, negative is failure.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The class name is not known to the component runtime.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// A wait ran past its deadline.
constexpr HRESULT E_PLMCSA_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
// The peer answered with something we cannot read.
constexpr HRESULT E_PLMCSA_BADANSWER = static_cast<HRESULT>(0x8007000Du);
// The server session is gone (HTTP 401).
constexpr HRESULT E_PLMCSA_SESSION = static_cast<HRESULT>(0x80070569u);
// The operation was cancelled by the user.
constexpr HRESULT E_PLMCSA_CANCELLED = static_cast<HRESULT>(0x800704C7u);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
