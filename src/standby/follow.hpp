// The standby's side: GRADE_FOLLOW=http://HOST:PORT makes this server follow that one. At start it takes a
// consistent copy of the primary's database and its session key; then a thread of its own fetches the
// numbered changes and applies each in one transaction, in order. A gap, another instance of the primary
// (a restart, a restore) or a schema of another version makes it copy again. Pictures follow by name.
#pragma once

#include <boost/system/result.hpp>

#include <string>

namespace grade::standby {

// Before the database opens. Nothing to do (false) without GRADE_FOLLOW; an error for a setting that is not
// an address or a primary of another schema version. A primary that does not answer is no error: the
// standby starts on what it holds and keeps trying.
boost::system::result<bool, std::string> PrepareFollow();

// Once the database is open: the following thread (a no-op when not following).
void StartFollowing(unsigned short port);
void StopFollowing();
// The standby becomes the primary (false when it is none); a change being applied finishes first, and
// none follows.
bool Promote();

}  // namespace grade::standby
