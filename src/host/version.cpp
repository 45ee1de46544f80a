/*
 * Gives callers a view of the version text from version_number.hpp.
 */
#include "host/version.hpp"

#include "version_number.hpp"

namespace grade {

std::string_view ProgramVersion() { return GRADE_VERSION_TEXT; }

}  // namespace grade
