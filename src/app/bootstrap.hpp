// Start-up steps that prepare the data directory and the database handle.
#pragma once

#include <boost/system/result.hpp>

#include <string>

namespace grade::app {

// Creates the data directory, copies the template database on first start, opens the handle and adds
// the two style-sheet columns. A failed copy leaves the process without a handle (every store operation
// then answers an error); a failed open is returned, and the process ends with status 1.
boost::system::result<void, std::string> BootstrapDatabase();

// Creates the data directory and its upload folder; errors (an existing folder) are ignored.
void IniFile();

}  // namespace grade::app
