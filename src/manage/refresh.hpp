// Refresh notices: tell the judge terminals and the big screen of an activity to reload after a change
// they show. One small message per room, handed to the room hub; rooms without connections drop it.
#pragma once

#include <string>
#include <string_view>

namespace grade::manage {

// Queues the refresh message (code 0, data null, route {class_name, type}) for every member of a room.
void refersh(const std::string& room_id, std::string_view class_name, std::string_view type);

// The refresh message to every member of a room, which is then emptied: its members hear nothing more of
// it until they join again (the terminals of a judge whose key was renewed).
void RefershAndDismiss(const std::string& room_id, std::string_view class_name, std::string_view type);

// The big screen of the activity: class "GradePc", type "refersh".
void PcRefersh(std::string_view acid);

// Every judge of the activity in sort order (class "GradeH5"), then the big screen. A failed read of the
// judges is logged and nothing is sent.
void NoticeRefersh(std::string_view acid);

// The variant that edits of captions, players, judges and settings send: a failed read of the judges
// skips the judges quietly and the big screen is still told.
void EditRefersh(std::string_view acid);

// The judges only (an edit of the judge terminal's appearance).
void H5Refersh(std::string_view acid);

}  // namespace grade::manage
