// Start-up step of the access rules: the trusted addresses, the organiser's passphrase and the open-access
// switch, read from the settings.
#pragma once

#include <boost/system/result.hpp>

#include <string>

namespace grade::app {

// The passphrase's hash file in the data directory.
inline constexpr const char* kPassphraseFile = "organiser_passphrase.hash";

// Configures the process's access rules. GRADE_OPEN_ACCESS=1: everything open, with a warning. Otherwise
// GRADE_TRUSTED_ADDRESSES (default 127.0.0.1,::1) and the passphrase GRADE_ADMIN_PASSWORD, or the one kept
// as a hash in the data directory, made and printed (only then) when there is none. An address that
// cannot be read, or a hash that cannot be made or kept, is the error; the process ends with status 1.
boost::system::result<void, std::string> SetUpAccess();

}  // namespace grade::app
