#pragma once

namespace Trevasko::CryptoProviders::BaseLibrary::Models {

// What the record text forms show in place of key and certificate bytes.
inline constexpr const char* kBytesLabel = "System.Byte[]";
inline constexpr const char* kBytesListLabel = "System.Collections.Generic.List`1[System.Byte[]]";

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Models
