-- Template database: every table the server reads and writes. Start-up copies the built file into
-- the data directory once and adds the two style-sheet columns of kt_ev_grade_setting itself.
-- Numeric sort and score columns make SQLite order and aggregate them as numbers.

CREATE TABLE kt_active (
  id INTEGER PRIMARY KEY,
  active_name TEXT DEFAULT '',
  customer_id INTEGER DEFAULT 1,
  begin_time INTEGER DEFAULT 0,
  end_time INTEGER DEFAULT 0,
  status TEXT DEFAULT '1',
  img TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_client_setting (
  id INTEGER PRIMARY KEY,
  client_name_on TEXT DEFAULT '',
  netstatus_on TEXT DEFAULT '',
  backbutton_on TEXT DEFAULT '',
  backbutton_border_on TEXT DEFAULT '',
  backbutton_color TEXT DEFAULT '',
  refreshbutton_on TEXT DEFAULT '',
  refreshbutton_border_on TEXT DEFAULT '',
  refreshbutton_color TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  sort NUMERIC DEFAULT 0,
  name TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_item (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  sort NUMERIC DEFAULT 0,
  name TEXT DEFAULT '',
  max_score TEXT DEFAULT '',
  min_score TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_judges (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  sort NUMERIC DEFAULT 0,
  img TEXT DEFAULT '',
  info TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_log (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  judges_id TEXT DEFAULT '',
  score REAL DEFAULT '',
  judges_type TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_log_item (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  item_id TEXT DEFAULT '',
  grade_log_id TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  judges_id TEXT DEFAULT '',
  score TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_player (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  sort NUMERIC DEFAULT 0,
  img TEXT DEFAULT '',
  column_1 TEXT DEFAULT '',
  column_2 TEXT DEFAULT '',
  column_3 TEXT DEFAULT '',
  column_4 TEXT DEFAULT '',
  column_5 TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_player_info (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  column_1 TEXT DEFAULT '',
  column_2 TEXT DEFAULT '',
  column_3 TEXT DEFAULT '',
  column_4 TEXT DEFAULT '',
  column_5 TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_setting (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  symbol TEXT DEFAULT '',
  score_rule TEXT DEFAULT '',
  judges_rate TEXT DEFAULT '',
  viewer_rate TEXT DEFAULT '',
  round_num TEXT DEFAULT '',
  on_auto_score TEXT DEFAULT '',
  mode TEXT DEFAULT '',
  max_score TEXT DEFAULT '',
  min_score TEXT DEFAULT '',
  on_update_score TEXT DEFAULT '',
  on_auto_grade TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_upload (
  id INTEGER PRIMARY KEY,
  name TEXT DEFAULT '',
  path TEXT DEFAULT '',
  type TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_skin_h5 (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  bg_horizontal TEXT DEFAULT '',
  bg_vertical TEXT DEFAULT '',
  player_title_size TEXT DEFAULT '',
  player_title_color TEXT DEFAULT '',
  player_title_weight TEXT DEFAULT '',
  player_content_size TEXT DEFAULT '',
  player_content_color TEXT DEFAULT '',
  player_content_weight TEXT DEFAULT '',
  tips_size TEXT DEFAULT '',
  tips_color TEXT DEFAULT '',
  tips_weight TEXT DEFAULT '',
  item_size TEXT DEFAULT '',
  item_color TEXT DEFAULT '',
  item_weight TEXT DEFAULT '',
  button_font_size TEXT DEFAULT '',
  button_font_color TEXT DEFAULT '',
  button_font_weight TEXT DEFAULT '',
  button_with TEXT DEFAULT '',
  button_color TEXT DEFAULT '',
  rank_size TEXT DEFAULT '',
  rank_color TEXT DEFAULT '',
  rank_weight TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_skin_h5_rank (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  bg_horizontal TEXT DEFAULT '',
  bg_vertical TEXT DEFAULT '',
  rank_size TEXT DEFAULT '',
  rank_color TEXT DEFAULT '',
  rank_weight TEXT DEFAULT '',
  title_size TEXT DEFAULT '',
  title_color TEXT DEFAULT '',
  title_weight TEXT DEFAULT '',
  player_size TEXT DEFAULT '',
  player_color TEXT DEFAULT '',
  player_weight TEXT DEFAULT '',
  score_size TEXT DEFAULT '',
  score_color TEXT DEFAULT '',
  score_weight TEXT DEFAULT '',
  sort_size TEXT DEFAULT '',
  sort_color TEXT DEFAULT '',
  sort_weight TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_skin_pc (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  bg_horizontal TEXT DEFAULT '',
  player_title_size TEXT DEFAULT '',
  player_title_color TEXT DEFAULT '',
  player_title_weight TEXT DEFAULT '',
  player_content_size TEXT DEFAULT '',
  player_content_color TEXT DEFAULT '',
  player_content_weight TEXT DEFAULT '',
  score_size TEXT DEFAULT '',
  score_color TEXT DEFAULT '',
  score_weight TEXT DEFAULT '',
  total_size TEXT DEFAULT '',
  total_color TEXT DEFAULT '',
  total_weight TEXT DEFAULT '',
  group_title_size TEXT DEFAULT '',
  group_title_color TEXT DEFAULT '',
  group_title_weight TEXT DEFAULT '',
  group_score_size TEXT DEFAULT '',
  group_score_color TEXT DEFAULT '',
  group_score_weight TEXT DEFAULT '',
  judges_name_size TEXT DEFAULT '',
  judges_name_color TEXT DEFAULT '',
  judges_name_weight TEXT DEFAULT '',
  judges_score_size TEXT DEFAULT '',
  judges_score_color TEXT DEFAULT '',
  judges_score_weight TEXT DEFAULT '',
  maxmin_title_size TEXT DEFAULT '',
  maxmin_title_color TEXT DEFAULT '',
  maxmin_title_weight TEXT DEFAULT '',
  maxmin_score_size TEXT DEFAULT '',
  maxmin_score_color TEXT DEFAULT '',
  maxmin_score_weight TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

CREATE TABLE kt_ev_grade_skin_pc_rank (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  bg_horizontal TEXT DEFAULT '',
  rank_size TEXT DEFAULT '',
  rank_color TEXT DEFAULT '',
  rank_weight TEXT DEFAULT '',
  title_size TEXT DEFAULT '',
  title_color TEXT DEFAULT '',
  title_weight TEXT DEFAULT '',
  player_size TEXT DEFAULT '',
  player_color TEXT DEFAULT '',
  player_weight TEXT DEFAULT '',
  score_size TEXT DEFAULT '',
  score_color TEXT DEFAULT '',
  score_weight TEXT DEFAULT '',
  sort_size TEXT DEFAULT '',
  sort_color TEXT DEFAULT '',
  sort_weight TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);

-- One live score record per judge and player: makes the first score's look-up and create one step.
CREATE UNIQUE INDEX kt_ev_grade_log_live_judge ON kt_ev_grade_log (player_id, judges_id) WHERE delete_time IS NULL;
-- The ranking groups a round's live scores by player straight from this index. delete_time is listed
-- so that the index covers the queries (their live-record test names the column).
CREATE INDEX kt_ev_grade_log_grade ON kt_ev_grade_log (grade_id, player_id, score, delete_time) WHERE delete_time IS NULL;
-- Listings and their counts go newest first within a round or an activity without sorting.
CREATE INDEX kt_ev_grade_log_listing ON kt_ev_grade_log (grade_id, delete_time) WHERE delete_time IS NULL;
CREATE INDEX kt_ev_grade_log_activity ON kt_ev_grade_log (acid, delete_time) WHERE delete_time IS NULL;
CREATE INDEX kt_ev_grade_log_item_log ON kt_ev_grade_log_item (grade_log_id) WHERE delete_time IS NULL;
-- A judge's sign-in reads back the item scores it gave the player on stage through the judge's records:
-- the live one by kt_ev_grade_log_live_judge, deleted ones (whose item scores stay) by this index.
CREATE INDEX kt_ev_grade_log_deleted_judge ON kt_ev_grade_log (player_id, judges_id) WHERE delete_time IS NOT NULL;
-- A round's players in sort order; covers the ranking's walk over them.
CREATE INDEX kt_ev_grade_player_grade ON kt_ev_grade_player (grade_id, sort, delete_time) WHERE delete_time IS NULL;

-- The ids of typed scores a judge has had applied, kept in the score's own transaction: a resend of the
-- same id is answered with the stored record and changes nothing.
CREATE TABLE kt_ev_grade_score_id (
  judges_id TEXT NOT NULL,
  score_id TEXT NOT NULL,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  PRIMARY KEY (judges_id, score_id)
) WITHOUT ROWID;

-- The audit trail: a row for every change to a score record or its item scores, written in the change's
-- own transaction: who (actor "judge" with its terminal, or "organiser" with its address), what, before
-- and after, and the organiser's reason.
CREATE TABLE kt_ev_grade_audit (
  id INTEGER PRIMARY KEY,
  create_time INTEGER DEFAULT 0,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  judges_id TEXT DEFAULT '',
  grade_log_id TEXT DEFAULT '',
  actor TEXT DEFAULT '',
  terminal TEXT DEFAULT '',
  action TEXT DEFAULT '',
  old_score TEXT DEFAULT '',
  new_score TEXT DEFAULT '',
  old_items TEXT DEFAULT '',
  new_items TEXT DEFAULT '',
  reason TEXT DEFAULT ''
);
CREATE INDEX kt_ev_grade_audit_activity ON kt_ev_grade_audit (acid, create_time);

-- Each judge's private key, carried by the judge's link; a judge inserted without one gets one at once.
-- Added as the migration step adds it, so that both databases read back the same table definition.
ALTER TABLE kt_ev_grade_judges ADD COLUMN judge_key TEXT;
CREATE TRIGGER kt_ev_grade_judges_key AFTER INSERT ON kt_ev_grade_judges WHEN NEW.judge_key IS NULL
BEGIN
  UPDATE kt_ev_grade_judges SET judge_key = lower(hex(randomblob(16))) WHERE id = NEW.id;
END;

-- Audience voting: the activity's switches (voting on; the vote page's QR on the big screen) and one vote
-- per device and player, kept apart from the score records. votes counts a device's replaced votes too.
ALTER TABLE kt_ev_grade_setting ADD COLUMN audience_vote TEXT DEFAULT '0';
ALTER TABLE kt_ev_grade_setting ADD COLUMN audience_qr TEXT DEFAULT '1';
CREATE TABLE kt_ev_grade_vote (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  address TEXT DEFAULT '',
  score REAL DEFAULT 0,
  votes INTEGER DEFAULT 1,
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  UNIQUE (player_id, device_id)
);
CREATE INDEX kt_ev_grade_vote_grade ON kt_ev_grade_vote (grade_id, player_id);
CREATE INDEX kt_ev_grade_vote_activity ON kt_ev_grade_vote (acid);

-- Organiser sessions signed out before their end (Unix seconds), kept until then: a signed-out cookie
-- never signs anyone in again, after a restart either.
CREATE TABLE kt_ev_signed_out (
  sid TEXT PRIMARY KEY,
  expire_time INTEGER NOT NULL
) WITHOUT ROWID;

-- One live row per activity (the captions: per round), whoever opens it first.
CREATE UNIQUE INDEX kt_ev_grade_setting_live ON kt_ev_grade_setting (acid) WHERE delete_time IS NULL;
CREATE UNIQUE INDEX kt_ev_grade_player_info_live ON kt_ev_grade_player_info (grade_id) WHERE delete_time IS NULL;
CREATE UNIQUE INDEX kt_ev_grade_skin_pc_live ON kt_ev_grade_skin_pc (acid) WHERE delete_time IS NULL;
CREATE UNIQUE INDEX kt_ev_grade_skin_pc_rank_live ON kt_ev_grade_skin_pc_rank (acid) WHERE delete_time IS NULL;
CREATE UNIQUE INDEX kt_ev_grade_skin_h5_live ON kt_ev_grade_skin_h5 (acid) WHERE delete_time IS NULL;
CREATE UNIQUE INDEX kt_ev_grade_skin_h5_rank_live ON kt_ev_grade_skin_h5_rank (acid) WHERE delete_time IS NULL;

-- Moved on by every change to an activity's settings, scoring items or judges, from any connection or
-- process: the score path keeps what it checks against in memory while the number stands.
CREATE TABLE kt_ev_setup_version (version INTEGER NOT NULL DEFAULT 0);
INSERT INTO kt_ev_setup_version (version) VALUES (0);
CREATE TRIGGER kt_ev_grade_setting_insert_counted AFTER INSERT ON kt_ev_grade_setting BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_setting_update_counted AFTER UPDATE ON kt_ev_grade_setting BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_setting_delete_counted AFTER DELETE ON kt_ev_grade_setting BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_item_insert_counted AFTER INSERT ON kt_ev_grade_item BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_item_update_counted AFTER UPDATE ON kt_ev_grade_item BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_item_delete_counted AFTER DELETE ON kt_ev_grade_item BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_judges_insert_counted AFTER INSERT ON kt_ev_grade_judges BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_judges_update_counted AFTER UPDATE ON kt_ev_grade_judges BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_judges_delete_counted AFTER DELETE ON kt_ev_grade_judges BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;

-- The performance timer: the activity's time per performance in seconds (0: no timer), and each player's
-- overtime in a round, a plain note beside the result.
ALTER TABLE kt_ev_grade_setting ADD COLUMN timer_seconds INTEGER DEFAULT 0;
CREATE TABLE kt_ev_grade_overtime (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT NOT NULL,
  player_id TEXT NOT NULL,
  limit_seconds INTEGER DEFAULT 0,
  used_seconds INTEGER DEFAULT 0,
  create_time INTEGER DEFAULT 0,
  UNIQUE (grade_id, player_id)
);

-- The trimmed rule's N: how many highest and how many lowest scores it leaves out.
ALTER TABLE kt_ev_grade_setting ADD COLUMN trim_count TEXT DEFAULT '1';

-- The organiser's deductions from a player's round result (points as typed), each with its reason; applied
-- after the scoring rule.
CREATE TABLE kt_ev_grade_penalty (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  points TEXT DEFAULT '',
  reason TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);
CREATE INDEX kt_ev_grade_penalty_grade ON kt_ev_grade_penalty (grade_id);

-- The version the migration steps bring older databases to (store/migrations.cpp).
PRAGMA user_version = 13;
