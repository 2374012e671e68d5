/*
 * Keeps cookies in one process-wide list and picks from it those that fit a request. Cookies enter
 * through Set, which takes ready parts, or Capture, which parses a Set-Cookie field; both check
 * their input and end in Put, which replaces or deletes the older entry. HeaderFor, Get, Contains
 * and Count first drop what has expired, since no timer here does it. One lock guards the list and
 * the counter: the public functions take it, and the helpers that are given the Store expect it to
 * be held already.
 */
#include "net/KORSysSetCookie.h"

#include "core/KORSecretMasker.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;

// Lifetimes are cut at about thirty years, which keeps time arithmetic far from overflow.
constexpr long long kLongestLife = 30LL * 366 * 24 * 3600;

struct Cookie {
    std::string name;
    std::string value;
    // Lower case; empty with anyHost.
    std::string domain;
    std::string path;
    // Asks for an exact host instead of DomainMatches; not looked at when anyHost is set.
    bool hostOnly = true;
    bool anyHost = false;
    bool secure = false;
    // Empty means no end: the cookie stays until it is replaced, removed or cleared.
    std::optional<Clock::time_point> expires;
    // The store's counter at the time of storing; a higher number means stored later.
    std::uint64_t order = 0;
};

struct Store {
    // Not recursive, so a helper called under it must not lock again.
    std::mutex lock;
    std::vector<Cookie> cookies;
    std::uint64_t counter = 0;
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive at once.
Store& TheStore() {
    static Store store;
    return store;
}

// Changes only ASCII letters and ignores the locale, so host and attribute names compare the same
// everywhere; bytes from 0x80 up stay as they are.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    });
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool IsValidName(std::string_view name) {
    return !name.empty() && !HasControl(name) &&
           name.find_first_of("=;, \t") == std::string_view::npos;
}

// A ';' would end the value early in the Cookie field and make the rest look like another cookie.
// Unlike in a name, '=' and blanks are allowed, and so is an empty value.
bool IsValidValue(std::string_view value) {
    return !HasControl(value) && value.find(';') == std::string_view::npos;
}

// Judges by the characters alone: a colon or a leading '[' means IPv6, and nothing but digits and
// dots means IPv4. It does not check that the address is valid.
bool IsIpAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos || host.starts_with('[')) {
        return true;
    }
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool DomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) {
        return true;
    }
    if (IsIpAddress(host) || host.size() <= domain.size()) {
        return false;
    }
    // The dot before the suffix is required: "shop.example.com" matches "example.com", but
    // "myexample.com" does not. The size check above keeps the index from going below zero.
    return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) {
        return true;
    }
    if (!requestPath.starts_with(cookiePath)) {
        return false;
    }
    // The prefix must end at a path step: "/app" covers "/app/x" but not "/apple". The request
    // path is longer than the cookie path here, since equal ones returned above, so the index is
    // in range.
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// The directory of the request path, for cookies that name no usable Path: "/a/b/c" gives "/a/b",
// while "/a" gives "/".
std::string DefaultPath(std::string_view requestPath) {
    if (!requestPath.starts_with('/')) {
        return "/";
    }
    const auto last = requestPath.rfind('/');
    if (last == 0) {
        return "/";
    }
    return std::string(requestPath.substr(0, last));
}

// All three conditions must hold: a secure cookie needs a secure request, the host must fit unless
// the cookie is for any host, and the path must be covered.
bool Matches(const Cookie& cookie, std::string_view host, std::string_view path, bool secure) {
    if (cookie.secure && !secure) {
        return false;
    }
    if (!cookie.anyHost) {
        if (cookie.hostOnly ? host != cookie.domain : !DomainMatches(host, cookie.domain)) {
            return false;
        }
    }
    return PathMatches(path, cookie.path);
}

// Call with the store locked. It erases from the vector, so pointers to cookies must be taken
// after it, not before.
void DropExpired(Store& store) {
    const auto now = Clock::now();
    std::erase_if(store.cookies, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
}

// Replaces the cookie of the same name, domain and path; a cookie already expired only
// deletes. Called with the store locked.
void Put(Store& store, Cookie cookie) {
    // hostOnly is not compared, so an exact-host cookie and a domain cookie with the same name,
    // domain and path replace each other.
    std::erase_if(store.cookies, [&cookie](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path &&
               c.anyHost == cookie.anyHost;
    });
    if (cookie.expires && *cookie.expires <= Clock::now()) {
        return;
    }
    // A replacement gets a new number too, so it counts as the latest for Get and sorts behind
    // older cookies of equal path length in HeaderFor.
    cookie.order = ++store.counter;
    store.cookies.push_back(std::move(cookie));
}

bool ParseInt(std::string_view text, long long& out) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Eighteen digits always fit in a long long, so the sum below cannot overflow. Longer numbers
    // are refused, and out is left unchanged on every failure.
    if (text.empty() || text.size() > 18) {
        return false;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    out = negative ? -value : value;
    return true;
}

} // namespace

HRESULT KORSysSetCookie::Set(const KORUnicodeString& name, const KORUnicodeString& value,
                             const KORUnicodeString& host, const KORUnicodeString& path) {
    if (!IsValidName(name.view()) || !IsValidValue(value.view()) || HasControl(host.view()) ||
        HasControl(path.view())) {
        return E_INVALIDARG;
    }
    try {
        Cookie cookie;
        cookie.name = name.str();
        cookie.value = value.str();
        cookie.domain = Lower(host.view());
        // An empty host makes a cookie for every host; otherwise hostOnly keeps its default of
        // true and the host must match exactly.
        cookie.anyHost = cookie.domain.empty();
        cookie.path = path.StartsWith("/") ? path.str() : std::string("/");
        // Registered before it is stored, so no other thread can get a value from the store that
        // the masker has not been given.
        KORSecretMasker::AddSecret(cookie.value);
        Store& store = TheStore();
        std::lock_guard guard(store.lock);
        Put(store, std::move(cookie));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Path and the secure flag play no part here. With an empty host, every cookie of the name is a
// candidate.
KORUnicodeString KORSysSetCookie::Get(const KORUnicodeString& name, const KORUnicodeString& host) {
    const std::string wantedHost = Lower(host.view());
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    DropExpired(store);
    const Cookie* best = nullptr;
    for (const auto& cookie : store.cookies) {
        if (cookie.name != name.view()) {
            continue;
        }
        if (!wantedHost.empty() && !cookie.anyHost &&
            (cookie.hostOnly ? wantedHost != cookie.domain
                             : !DomainMatches(wantedHost, cookie.domain))) {
            continue;
        }
        // Among several matches the highest order wins: of cookies stored as 3 and 7, the one with
        // 7 is returned.
        if (!best || cookie.order > best->order) {
            best = &cookie;
        }
    }
    // The result is built before the guard lets go, which matters because best points into the
    // shared vector.
    return best ? KORUnicodeString(best->value) : KORUnicodeString();
}

bool KORSysSetCookie::Contains(const KORUnicodeString& name) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    DropExpired(store);
    return std::any_of(store.cookies.begin(), store.cookies.end(),
                       [&name](const Cookie& c) { return c.name == name.view(); });
}

HRESULT KORSysSetCookie::Remove(const KORUnicodeString& name) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    const auto removed =
        std::erase_if(store.cookies, [&name](const Cookie& c) { return c.name == name.view(); });
    return removed ? S_OK : S_FALSE;
}

void KORSysSetCookie::Clear() {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    // The counter is not reset, so later cookies keep getting higher numbers.
    store.cookies.clear();
}

std::size_t KORSysSetCookie::Count() {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    DropExpired(store);
    return store.cookies.size();
}

HRESULT KORSysSetCookie::Capture(std::string_view setCookie, std::string_view host,
                                 std::string_view path) {
    try {
        const std::string requestHost = Lower(host);
        // A cookie without a Domain attribute is tied to the request host, so without a host there
        // is nothing to tie it to.
        if (requestHost.empty()) {
            return S_FALSE;
        }
        std::string_view rest = setCookie;
        const auto firstEnd = rest.find(';');
        const std::string_view pair = rest.substr(0, firstEnd);
        // The case without ';' is handled apart because npos + 1 is 0: substr would return the
        // same text again, and the loop below would never end. For "sid=abc; Secure", pair is
        // "sid=abc" and rest is " Secure".
        rest = firstEnd == std::string_view::npos ? std::string_view() : rest.substr(firstEnd + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) {
            return S_FALSE;
        }
        Cookie cookie;
        cookie.name = std::string(Trim(pair.substr(0, equals)));
        cookie.value = std::string(Trim(pair.substr(equals + 1)));
        if (!IsValidName(cookie.name) || !IsValidValue(cookie.value)) {
            return S_FALSE;
        }

        std::optional<Clock::time_point> maxAge;
        std::optional<Clock::time_point> expires;
        std::string domain;
        std::string cookiePath;
        while (!rest.empty()) {
            const auto end = rest.find(';');
            const std::string_view attribute = Trim(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const auto eq = attribute.find('=');
            const std::string key = Lower(Trim(attribute.substr(0, eq)));
            // An attribute without '=', such as Secure, is all key and has an empty value.
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
            if (key == "max-age") {
                long long seconds = 0;
                if (ParseInt(value, seconds)) {
                    seconds = std::min(seconds, kLongestLife);
                    // The earliest time point makes Put see the cookie as expired, so it deletes
                    // the stored one and adds nothing. A number that ParseInt refuses leaves
                    // maxAge as it was.
                    maxAge = seconds <= 0 ? Clock::time_point::min()
                                          : Clock::now() + std::chrono::seconds(seconds);
                }
            } else if (key == "expires") {
                // curl_getdate needs a NUL-terminated text, which a view into the field is not. It
                // returns -1 for a date it cannot read, and the attribute is then ignored.
                const std::string date(value);
                const time_t when = curl_getdate(date.c_str(), nullptr);
                if (when != -1) {
                    expires = Clock::from_time_t(
                        std::min<time_t>(when, Clock::to_time_t(Clock::now()) + kLongestLife));
                }
            } else if (key == "domain") {
                std::string_view d = value;
                // A leading dot carries no meaning: ".example.com" is stored as "example.com", the
                // form DomainMatches expects.
                while (d.starts_with('.')) {
                    d.remove_prefix(1);
                }
                domain = Lower(d);
            } else if (key == "path") {
                if (value.starts_with('/')) {
                    cookiePath = std::string(value);
                }
            } else if (key == "secure") {
                cookie.secure = true;
            }
        }
        if (!domain.empty()) {
            // A host may name itself or a parent domain: "shop.example.com" may set a cookie for
            // "example.com", but not the other way round. A mismatch drops the whole cookie, not
            // just the attribute.
            if (!DomainMatches(requestHost, domain)) {
                return S_FALSE;
            }
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else {
            cookie.domain = requestHost;
            cookie.hostOnly = true;
        }
        cookie.path = cookiePath.empty() ? DefaultPath(path) : cookiePath;
        // Max-Age wins over Expires wherever the two stand in the field, which is why they are
        // collected apart.
        cookie.expires = maxAge ? maxAge : expires;
        if (HasControl(cookie.path)) {
            return S_FALSE;
        }
        KORSecretMasker::AddSecret(cookie.value);
        Store& store = TheStore();
        std::lock_guard guard(store.lock);
        Put(store, std::move(cookie));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

KORUnicodeString KORSysSetCookie::HeaderFor(std::string_view host, std::string_view path,
                                            bool secure) {
    const std::string requestHost = Lower(host);
    const std::string_view requestPath = path.empty() ? std::string_view("/") : path;
    // Pointers into the store's vector, valid only while the lock is held and the vector is
    // unchanged.
    std::vector<const Cookie*> matching;
    std::string header;
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    DropExpired(store);
    for (const auto& cookie : store.cookies) {
        if (Matches(cookie, requestHost, requestPath, secure)) {
            matching.push_back(&cookie);
        }
    }
    // Longer paths first, then the order of creation.
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        // A cookie for "/app" (4 characters) goes before one for "/" (1), so the more specific
        // value comes first.
        if (a->path.size() != b->path.size()) {
            return a->path.size() > b->path.size();
        }
        return a->order < b->order;
    });
    for (const Cookie* cookie : matching) {
        if (!header.empty()) {
            header += "; ";
        }
        header += cookie->name;
        header += '=';
        header += cookie->value;
    }
    return KORUnicodeString(std::move(header));
}
