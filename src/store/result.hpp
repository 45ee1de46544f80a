// Rows of the hand-written ranking and listing queries (not tables).
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

namespace grade::store {

// One ranking row.
struct Result {
  std::string name;  // round name
  std::int64_t player_id = 0;
  std::string img;
  std::string total;  // formatted with the activity's round_num
  std::int64_t rank = 0;
  std::string column_1;
  std::string column_2;
  std::string column_3;
  std::string column_4;
  std::string column_5;
};
BOOST_DESCRIBE_STRUCT(Result, (), (name, player_id, img, total, rank, column_1, column_2, column_3, column_4,
                                   column_5))

// One row of the score-record listing.
struct DetailResult {
  std::string id;
  std::string judges;       // judge's name
  std::string judges_type;  // "评委" or "观众"
  std::string name;         // round name
  std::string score;        // formatted with the activity's round_num
  std::string create_time;  // Unix seconds as text
  std::string column_1;
  std::string column_2;
  std::string column_3;
  std::string column_4;
  std::string column_5;
};
BOOST_DESCRIBE_STRUCT(DetailResult, (), (id, judges, judges_type, name, score, create_time, column_1, column_2,
                                         column_3, column_4, column_5))

struct CountResult {
  std::int64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(CountResult, (), (total))

}  // namespace grade::store
