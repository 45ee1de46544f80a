// Start-up steps that prepare the data directory and the database handle.
#pragma once

#include <boost/system/result.hpp>

#include <string>

namespace grade::app {

// Creates the data directory, copies the template database on first start, makes the database file
// its owner's only, opens the handle and adds the two style-sheet columns. A failed copy leaves the process without a handle (every store operation
// then answers an error); a failed open is returned, and the process ends with status 1.
boost::system::result<void, std::string> BootstrapDatabase();

// Creates the data directory and its upload and backup folders, and makes them and every other folder
// there private (0750 at most); errors are ignored.
void IniFile();

}  // namespace grade::app
