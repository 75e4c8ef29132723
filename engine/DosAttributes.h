#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// Parsers for the Windows attribute word that some Linux file systems and servers keep.
namespace dos {

// ntfs-3g and ntfs3: "system.ntfs_attrib_be", 4 bytes big-endian.
std::optional<std::uint32_t> ParseNtfsAttribBe(std::string_view value);
// CIFS/SMB client mounts: "user.cifs.dosattrib", 4 bytes in host order.
std::optional<std::uint32_t> ParseCifsDosAttrib(std::string_view value);
// Samba (and Wine): "user.DOSATTRIB", an NDR blob after a NUL-terminated "0x.." text, or
// the legacy text alone.
std::optional<std::uint32_t> ParseSambaDosAttrib(std::string_view value);

}  // namespace dos
