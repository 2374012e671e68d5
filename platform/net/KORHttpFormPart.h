// One part of a multipart/form-data body: a text value held in memory, or a file streamed from
// disk while the request is sent (never read whole into memory).
#pragma once

#include "core/KORUnicodeString.h"
#include "net/KORHttpBodySource.h"

#include <string>
#include <string_view>

struct KORHttpFormPart {
    KORUnicodeString name;
    // Content of a value part (ignored when file_path is set).
    std::string value;
    // Content of a value part that the request's owner keeps unchanged and alive until the
    // request is done: sent from where it is, without a copy (a large request body). Used
    // instead of value when not empty.
    std::string_view borrowed_value;
    // Content of a value part made while the request is sent (KORHttpBodySource), which the
    // request's owner keeps alive until the request is done. Used instead of value and
    // borrowed_value when set.
    KORHttpBodySource* source = nullptr;
    // Non-empty: the part's content is this file's bytes.
    KORUnicodeString file_path;
    // Empty: none for a value part; for a file part one guessed from the file name.
    KORUnicodeString content_type;
    // The filename of the Content-Disposition. Empty: none for a value part, the base name of
    // file_path for a file part.
    KORUnicodeString filename;

    static KORHttpFormPart Text(const KORUnicodeString& name, std::string value,
                                const KORUnicodeString& contentType = "text/plain; charset=UTF-8",
                                const KORUnicodeString& filename = KORUnicodeString()) {
        KORHttpFormPart part;
        part.name = name;
        part.value = std::move(value);
        part.content_type = contentType;
        part.filename = filename;
        return part;
    }
    static KORHttpFormPart File(const KORUnicodeString& name, const KORUnicodeString& path,
                                const KORUnicodeString& contentType = "application/octet-stream",
                                const KORUnicodeString& filename = KORUnicodeString()) {
        KORHttpFormPart part;
        part.name = name;
        part.file_path = path;
        part.content_type = contentType;
        part.filename = filename;
        return part;
    }
};
