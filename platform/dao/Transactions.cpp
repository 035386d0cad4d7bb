// Explicit transactions of a database: BeginTrans, CommitTrans, Rollback.

#include "platform/dao/Connection.h"

namespace tv::dao {

bool CDaoDatabase::InTransaction() const { return IsOpen() && sqlite3_get_autocommit(m_conn->db) == 0; }

void CDaoDatabase::BeginTrans()
{
    guarded([&] {
        auto conn = connection();
        if (!conn->canUpdate())
            throwDao(kReadOnly, "Cannot update. Database or object is read-only.");
        if (InTransaction())
            throwDao(kInvalidOperation, "A transaction is already open.");
        conn->exec("BEGIN IMMEDIATE");
    });
}

void CDaoDatabase::BeginReadTrans()
{
    guarded([&] {
        auto conn = connection();
        if (InTransaction())
            throwDao(kInvalidOperation, "A transaction is already open.");
        conn->exec("BEGIN DEFERRED");
        // The shared lock is taken now, so that every later read sees the same state.
        conn->exec("SELECT count(*) FROM sqlite_master");
    });
}

void CDaoDatabase::CommitTrans()
{
    guarded([&] {
        auto conn = connection();
        if (!InTransaction())
            throwDao(kInvalidOperation, "Commit without BeginTrans.");
        conn->exec("COMMIT");
    });
}

void CDaoDatabase::Rollback()
{
    guarded([&] {
        auto conn = connection();
        if (!InTransaction())
            return;
        conn->exec("ROLLBACK");
        // Rows and tables the transaction made are gone: shared keysets and the schema are read again.
        conn->tableChanged(nullptr);
        conn->reloadSchema();
    });
}

} // namespace tv::dao
