// Precompiled header: Beast, Asio and JSON dominate compile time.
#pragma once
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <boost/describe.hpp>
#include <boost/system/result.hpp>
#include <boost/url.hpp>
