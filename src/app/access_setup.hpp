// Start-up step of the access rules: the trusted addresses, the host names and origins a browser on the
// event PC may use, the organiser's passphrase, the session key and the open-access switch, read from the
// settings.
#pragma once

#include <boost/system/result.hpp>

#include <string>

namespace grade::app {

// The passphrase's hash file in the data directory.
inline constexpr const char* kPassphraseFile = "organiser_passphrase.hash";
// The session key's file in the data directory, made when SESSION_SECRET is unset.
inline constexpr const char* kSessionSecretFile = "session_secret";

// Configures the process's access rules. The session key is SESSION_SECRET, or the one kept in the data
// directory (made at first start); sign-outs are read from and kept in the database. GRADE_OPEN_ACCESS=1:
// everything open, with a warning. Otherwise GRADE_TRUSTED_ADDRESSES (default 127.0.0.1,::1),
// GRADE_ALLOWED_HOSTS (default the machine's name), GRADE_ALLOWED_ORIGINS (default none), and the
// passphrase GRADE_ADMIN_PASSWORD, or the one kept as a hash in the data directory, made and printed (only
// then) when there is none. An entry that cannot be read, or a key or hash that cannot be made or kept, is
// the error; the process ends with status 1.
boost::system::result<void, std::string> SetUpAccess();

}  // namespace grade::app
