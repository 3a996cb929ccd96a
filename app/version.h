#pragma once
namespace kr::app {
// The application's version, as the front end and the LAN server report it.
inline constexpr const char* kVersion = "0.1.18";
inline constexpr const char* kName = "Kavrelo";
}  // namespace kr::app
