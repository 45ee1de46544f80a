// The look of the show pages, read without an organiser session: the activity's name and the two
// appearance records of one page kind (the big screen's or the judge terminal's), with nothing but their
// pictures, sizes, colours and weights. Judges' phones and big screens on the venue network read it here.
#pragma once

#include "ws/context.hpp"

namespace grade::live {

class GradeLook {
 public:
  // GradeH5/getLook: members acid and page ("pc" or "h5"); answers {acid, active_name, main, rank}.
  static void Get(ws::Context& ctx);
};

}  // namespace grade::live
