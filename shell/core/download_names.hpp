// File names for downloads: where a name comes from, how it is made safe to create inside the
// download folder, and how a taken name is numbered. Nothing here touches the file system.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

// The longest name, in bytes, that clean_file_name returns; numbering and WebKit's own
// intermediate suffix still fit within the 255 bytes a file name may have.
inline constexpr std::size_t max_file_name_bytes = 200;

// The file name a Content-Disposition header value carries: filename* (RFC 8187 ext-value in
// UTF-8 or ISO-8859-1) over filename (token or quoted-string); nullopt when it names none.
// The result is raw: it may hold separators, dots or any byte, for clean_file_name to deal with.
std::optional<std::string> content_disposition_filename(std::string_view header);

// A header value that was read as Latin-1 and handed on as UTF-8, turned back into the bytes it
// had when those bytes are UTF-8 themselves: servers put raw UTF-8 names in Content-Disposition,
// and the engine reads header bytes as Latin-1. Any other text is returned unchanged.
std::string undo_latin1_reading(std::string_view text);

// The last path segment of an http or https address, percent-decoded; empty for other schemes
// (a data: or blob: address has no name of its own) and for an address ending in "/".
std::string url_file_name(std::string_view address);

// A name that is a single, ordinary entry of the folder it is created in: valid UTF-8 is kept
// whole and each invalid byte becomes "_"; separators, control characters and the bidirectional
// controls that disguise an extension become "_"; leading dots and spaces and trailing spaces go;
// a name longer than max_file_name_bytes loses the end of its stem (at a character boundary),
// not its extension. An empty result becomes `fallback`.
std::string clean_file_name(std::string_view raw, std::string_view fallback = "download");

// `name` with " (n)" before its extension ("a.txt", 2 -> "a (2).txt"; "a.tar.gz" -> "a (2).tar.gz";
// ".txt" style or extension-less names get it at the end); n == 0 gives `name` unchanged.
std::string numbered_file_name(std::string_view name, unsigned n);

// What one attempt to create an entry under a candidate name did.
enum class Placement { placed, taken, failed };

// Tries `name`, "name (1).ext", "name (2).ext", ... in turn until `place` places one (returns
// that name) or fails for a reason other than the name being taken (nullopt); gives up with
// nullopt after `attempts` names.
std::optional<std::string>
place_under_free_name(std::string_view name,
                      const std::function<Placement(const std::string&)>& place,
                      unsigned attempts = 10000);

}  // namespace shell::detail
