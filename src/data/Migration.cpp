// Brings any older kivo.sqlite up to the current schema. There is no version number: the
// presence of tables and columns is the version, so every step is idempotent and runs at every open.

#include "AppDatabase.h"

#include <string>

namespace kivo::data {

void AppDatabase::ensureColumn(const char *table, const char *column, const char *declaration)
{
    // Table and column names are fixed strings of this file, never outside input.
    Statement info = m_db.prepare(std::string("PRAGMA table_info(") + table + ")");
    while (info.step()) {
        if (info.row().text("name") == QLatin1StringView(column))
            return;
    }
    m_db.execute(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration);
}

void AppDatabase::migrate()
{
    // A per-connection setting that SQLite ignores inside a transaction, so it comes first.
    m_db.execute("PRAGMA foreign_keys = ON;");
    // All steps or none: a migration cut short (a crash, a full disk, a step that fails) leaves
    // the file as the older release wrote it, and the next open runs the whole migration again.
    Transaction tx(m_db);
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS channels(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        avatar_path TEXT,
        retention_kind INTEGER NOT NULL DEFAULT 0,
        retention_value INTEGER,
        sort_order INTEGER NOT NULL DEFAULT 0,
        kind INTEGER NOT NULL DEFAULT 0,
        public_api INTEGER NOT NULL DEFAULT 0,
        sync_enabled INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL
    ))");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS messages(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        kind INTEGER NOT NULL,
        body TEXT NOT NULL,
        note TEXT,
        outgoing INTEGER NOT NULL DEFAULT 1,
        peer TEXT,
        burn_after_read INTEGER NOT NULL DEFAULT 0,
        read_at INTEGER,
        hidden_at INTEGER,
        created_at INTEGER NOT NULL
    ))");
    ensureColumn("channels", "kind", "INTEGER NOT NULL DEFAULT 0");
    ensureColumn("channels", "public_api", "INTEGER NOT NULL DEFAULT 0");
    ensureColumn("channels", "sync_enabled", "INTEGER NOT NULL DEFAULT 0");
    ensureColumn("channels", "sync_targets", "TEXT NOT NULL DEFAULT ''");
    ensureColumn("messages", "burn_after_read", "INTEGER NOT NULL DEFAULT 0");
    ensureColumn("messages", "read_at", "INTEGER");
    ensureColumn("messages", "hidden_at", "INTEGER");
    ensureColumn("messages", "is_favorite", "INTEGER NOT NULL DEFAULT 0");
    m_db.execute("CREATE INDEX IF NOT EXISTS idx_messages_channel ON messages(channel_id, created_at);");
    // The favourites list is read after every change the window sees; without this it scans every message.
    m_db.execute("CREATE INDEX IF NOT EXISTS idx_messages_favorite ON messages(created_at) WHERE is_favorite = 1;");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS attachments(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        file_name TEXT NOT NULL,
        size_bytes INTEGER NOT NULL DEFAULT 0,
        mime TEXT,
        local_path TEXT,
        sha256 TEXT
    ))");
    ensureColumn("attachments", "remote_id", "TEXT");
    ensureColumn("attachments", "remote_token", "TEXT");
    // Where a pending offer is being downloaded: a download resumed after a restart finds its partial file again.
    ensureColumn("attachments", "download_path", "TEXT");
    // A message's attachments are found, and go with it when it is deleted, without reading every attachment.
    m_db.execute("CREATE INDEX IF NOT EXISTS idx_attachments_message ON attachments(message_id);");
    // Received burn-after-read messages by when they were read: every start and every sweep looks for the files
    // to remove, and without this reads every message.
    m_db.execute("CREATE INDEX IF NOT EXISTS idx_messages_burned ON messages(read_at) "
                 "WHERE burn_after_read = 1 AND outgoing = 0;");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS automation_rules(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        root_path TEXT NOT NULL,
        pattern TEXT NOT NULL DEFAULT '*',
        recursive INTEGER NOT NULL DEFAULT 1,
        max_bytes INTEGER NOT NULL DEFAULT 52428800,
        cooldown_ms INTEGER NOT NULL DEFAULT 1500,
        send_summary INTEGER NOT NULL DEFAULT 1,
        burn_after_read INTEGER NOT NULL DEFAULT 0,
        enabled INTEGER NOT NULL DEFAULT 1,
        last_event_at INTEGER,
        created_at INTEGER NOT NULL
    ))");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS agent_grants(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        app_name TEXT NOT NULL,
        source TEXT NOT NULL,
        token TEXT NOT NULL UNIQUE,
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        can_read INTEGER NOT NULL DEFAULT 1,
        can_write INTEGER NOT NULL DEFAULT 1,
        can_send_files INTEGER NOT NULL DEFAULT 1,
        can_receive_files INTEGER NOT NULL DEFAULT 0,
        can_create_briefings INTEGER NOT NULL DEFAULT 1,
        expires_at INTEGER,
        revoked INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL
    ))");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS paired_devices(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        fingerprint TEXT NOT NULL UNIQUE,
        trusted INTEGER NOT NULL DEFAULT 0,
        sync_enabled INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        last_seen_at INTEGER
    ))");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS automation_audit(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        actor TEXT NOT NULL,
        action TEXT NOT NULL,
        channel_id INTEGER,
        detail TEXT NOT NULL DEFAULT '',
        created_at INTEGER NOT NULL
    ))");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS dismissed_channels(
        name TEXT PRIMARY KEY,
        dismissed_at INTEGER NOT NULL
    ))");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS automation_authorizations(
        source TEXT NOT NULL,
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        authorized INTEGER NOT NULL,
        created_at INTEGER NOT NULL,
        PRIMARY KEY(source, channel_id)
    ))");
    ensureColumn("messages", "peer_fingerprint", "TEXT");
    ensureColumn("paired_devices", "avatar_path", "TEXT");
    ensureColumn("paired_devices", "holder_name", "TEXT");
    // The certificate digest a device proved at pairing: content claiming to come from it must
    // arrive over a connection made with that certificate.
    ensureColumn("paired_devices", "cert_sha256", "TEXT");
    // What still has to reach which device: the outbox is rebuilt from it at every start, so nothing the user
    // sent is lost to a restart or a crash. A deleted message or channel takes its deliveries along.
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS deliveries(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        message_id INTEGER REFERENCES messages(id) ON DELETE CASCADE,
        channel_id INTEGER REFERENCES channels(id) ON DELETE CASCADE,
        device TEXT NOT NULL,
        item_id TEXT NOT NULL,
        kind INTEGER NOT NULL,
        method INTEGER NOT NULL DEFAULT 0,
        channel_name TEXT NOT NULL DEFAULT '',
        state INTEGER NOT NULL DEFAULT 0,
        attempts INTEGER NOT NULL DEFAULT 0,
        last_error TEXT,
        created_at INTEGER NOT NULL,
        updated_at INTEGER NOT NULL,
        delivered_at INTEGER
    ))");
    m_db.execute("CREATE INDEX IF NOT EXISTS idx_deliveries_message ON deliveries(message_id);");
    // Each device's queue in sending order, without the deliveries that are done.
    m_db.execute("CREATE INDEX IF NOT EXISTS idx_deliveries_queue ON deliveries(device, id) WHERE state < 2;");
    // Items already stored, by sender: an item sent again (its confirmation was lost) is not stored twice. Kept
    // apart from the messages, so that deleting a message does not let a late retry bring it back.
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS received_items(
        sender TEXT NOT NULL,
        item_id TEXT NOT NULL,
        message_id INTEGER,
        received_at INTEGER NOT NULL,
        PRIMARY KEY(sender, item_id)
    ))");
    tx.commit();
}

} // namespace kivo::data
