#pragma once
namespace zanbaruq {

// The program's web page; fixed when the program is built.
inline constexpr const char* kWebsiteURL = "https://www.zanbaruq.app/zanbaruq/";

}  // namespace zanbaruq
