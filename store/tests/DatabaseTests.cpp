#include "store/PortfolioStore.h"
#include "store/RecordMapping.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace bw {

// A small record over the build-standard table, for exercising the record steps alone.
struct TestStandard {
    Uuid id;
    std::string text;
    bool isOn = true;
    std::int64_t position = 0;
    Date createdAt;
    bool operator==(const TestStandard&) const = default;
};

template <>
struct TableMapping<TestStandard> {
    static constexpr std::string_view table = "buildStandard";
    static constexpr std::string_view key = "id";
    static ColumnValues encode(const TestStandard& s) {
        ColumnValues v;
        v.set("id", s.id);
        v.set("text", s.text);
        v.set("isOn", s.isOn);
        v.set("position", s.position);
        v.set("createdAt", s.createdAt);
        return v;
    }
    static TestStandard decode(const Row& row) {
        return {readColumn<Uuid>(row, "id"), readColumn<std::string>(row, "text"), readColumn<bool>(row, "isOn"),
                readColumn<std::int64_t>(row, "position"), readColumn<Date>(row, "createdAt")};
    }
};

namespace {

using testsupport::count;
using testsupport::readFile;
using testsupport::TemporaryFolder;

const Date someDate = *parseDatabaseText("2024-03-05 14:07:09.250");

TestStandard standard(std::string text, std::int64_t position) {
    return {Uuid::random(), std::move(text), true, position, someDate};
}

TEST(Database, WriteThatThrowsLeavesTheFileUnchangedAndSkipsItsFileWork) {
    TemporaryFolder folder;
    const auto path = folder.path() / "portfolio.sqlite";
    auto store = PortfolioStore::open(path);
    store->write([](Connection& c) { records::insert(c, standard("kept", 1)); });
    const std::string before = readFile(path);
    bool fileWorkRan = false;
    EXPECT_THROW(store->write([&](Connection& c) {
        records::insert(c, standard("one", 2));
        records::insert(c, standard("two", 3));
        c.execute("UPDATE buildStandard SET text = 'changed'");
        c.afterCommit([&] { fileWorkRan = true; });
        throw StoreError::productNotFound();
    }),
                 StoreError);
    EXPECT_FALSE(fileWorkRan);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM buildStandard WHERE text = 'kept'"), 1);

    store->write([&](Connection& c) {
        records::insert(c, standard("three", 4));
        c.afterCommit([&] { fileWorkRan = count(c, "SELECT COUNT(*) FROM buildStandard") > 0; });
    });
    EXPECT_TRUE(fileWorkRan);
}

TEST(Database, AReadCannotWrite) {
    auto store = PortfolioStore::inMemory();
    const std::vector<std::pair<const char*, std::function<void(Connection&)>>> writes{
        {"insert", [](Connection& c) { records::insert(c, standard("no", 1)); }},
        {"update", [](Connection& c) { c.execute("UPDATE buildStandard SET position = position + 1"); }},
        {"delete", [](Connection& c) { c.execute("DELETE FROM buildStandard"); }},
        {"schema", [](Connection& c) { c.execute("CREATE TABLE other (x)"); }},
        {"script", [](Connection& c) { c.executeScript("DELETE FROM buildStandard"); }},
        // After a read of the same table in the same read.
        {"after a read", [](Connection& c) {
             EXPECT_EQ(c.query("SELECT * FROM buildStandard").size(), 1u);
             c.execute("DELETE FROM buildStandard");
         }},
    };
    const auto positions = [&] { return count(store->database(), "SELECT SUM(position) FROM buildStandard"); };
    const auto before = positions();
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        try {
            store->read(write);
            ADD_FAILURE() << "the read wrote";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.resultCode() & 0xff, SQLITE_READONLY) << error.what();
        }
        EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM buildStandard"), 1);
        EXPECT_EQ(positions(), before);
        EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'other'"), 0);
    }
    // The connection writes again afterwards.
    store->write([](Connection& c) { records::insert(c, standard("yes", 1)); });
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM buildStandard"), 2);
}

// A statement run again is the one prepared before: it runs inside another run of its own text, and sees the
// schema as it is now.
TEST(Database, AStatementRunAgainStillSeesEveryRowAndTheSchemaAsItIs) {
    auto database = Database::openInMemory();
    database->write([](Connection& c) {
        c.execute("CREATE TABLE t (a INTEGER)");
        for (int i = 1; i <= 3; ++i) c.execute("INSERT INTO t (a) VALUES (?)", {SqlValue(std::int64_t{i})});
    });
    const auto values = [&](Connection& c, const char* sql) {
        std::vector<std::int64_t> found;
        for (const Row& row : c.query(sql)) found.push_back(std::get<std::int64_t>(*row.find("a")));
        return found;
    };
    database->read([&](Connection& c) {
        for (int run = 0; run < 3; ++run)
            EXPECT_EQ(values(c, "SELECT a FROM t ORDER BY a"), (std::vector<std::int64_t>{1, 2, 3}));
        std::vector<std::vector<std::int64_t>> inner;
        c.forEachRow("SELECT a FROM t ORDER BY a", {},
                     [&](const Row&) { inner.push_back(values(c, "SELECT a FROM t ORDER BY a")); });
        EXPECT_EQ(inner, (std::vector<std::vector<std::int64_t>>(3, {1, 2, 3})));
        EXPECT_EQ(c.query("SELECT * FROM t").front().find("b"), nullptr);
    });
    database->write([](Connection& c) { c.execute("ALTER TABLE t ADD COLUMN b TEXT"); });
    database->read([](Connection& c) { EXPECT_NE(c.query("SELECT * FROM t").front().find("b"), nullptr); });
    // Bound values of an earlier run are gone: a statement with fewer values given binds NULL.
    database->read([](Connection& c) {
        EXPECT_EQ(c.query("SELECT a FROM t WHERE a = ?", {SqlValue(std::int64_t{2})}).size(), 1u);
        EXPECT_EQ(c.query("SELECT a FROM t WHERE a = ?").size(), 0u);
    });
}

TEST(Database, EightThreadsWritingTogetherLoseNothing) {
    TemporaryFolder folder;
    auto store = PortfolioStore::open(folder.path() / "portfolio.sqlite");
    constexpr int threads = 8;
    constexpr int writesEach = 25;
    store->write([](Connection& c) { c.execute("DELETE FROM buildStandard"); });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < writesEach; ++i) {
                store->write([&](Connection& c) {
                    // Read-modify-write: a lost update would show as a wrong total.
                    auto total = count(c, "SELECT COALESCE(MAX(position), 0) FROM buildStandard");
                    records::insert(c, standard("thread " + std::to_string(t), total + 1));
                });
                store->read([](Connection& c) { return count(c, "SELECT COUNT(*) FROM buildStandard"); });
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM buildStandard"), threads * writesEach);
    EXPECT_EQ(count(store->database(), "SELECT MAX(position) FROM buildStandard"), threads * writesEach);
}

TEST(Database, UsingTheStoreFromInsideAnOperationIsRefused) {
    auto store = PortfolioStore::inMemory();
    EXPECT_THROW(store->write([&](Connection&) { store->read([](Connection&) {}); }), std::logic_error);
    store->read([](Connection&) {}); // still usable
}

TEST(RecordSteps, UpdateSaveFetchAndDeleteByPrimaryKey) {
    auto store = PortfolioStore::inMemory();
    TestStandard s = standard("first", 5);
    store->write([&](Connection& c) {
        EXPECT_FALSE(records::fetchByKey<TestStandard>(c, s.id));
        try {
            records::update(c, s);
            ADD_FAILURE() << "updated a missing row";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), DatabaseErrorKind::recordNotFound);
        }
        records::save(c, s); // inserts
        EXPECT_EQ(records::fetchByKey<TestStandard>(c, s.id), s);
        s.text = "second";
        records::save(c, s); // updates
        EXPECT_EQ(records::fetchByKey<TestStandard>(c, s.id)->text, "second");
        records::update(c, s);
        try {
            records::insert(c, s);
            ADD_FAILURE() << "inserted a duplicate key";
        } catch (const DatabaseError& error) {
            EXPECT_TRUE(error.isConstraintViolation());
        }
        EXPECT_FALSE(records::insertIgnoringConflicts(c, s));
        auto ordered = records::fetchAll<TestStandard>(c, "WHERE isOn = ? ORDER BY position DESC", {toSql(true)});
        ASSERT_EQ(ordered.size(), 2u);
        EXPECT_EQ(ordered.front(), s);
        EXPECT_TRUE(records::deleteByKey<TestStandard>(c, s.id));
        EXPECT_FALSE(records::deleteByKey<TestStandard>(c, s.id));
    });
}

TEST(Database, KillingTheProcessMidWriteKeepsEveryCommittedRow) {
    TemporaryFolder folder;
    const auto path = folder.path() / "portfolio.sqlite";
    PortfolioStore::open(path);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        try {
            auto store = PortfolioStore::open(path);
            for (std::int64_t i = 1;; ++i) {
                store->write([&](Connection& c) {
                    for (int row = 0; row < 20; ++row) records::insert(c, standard("batch", i));
                });
                // Tell the parent which batch has committed.
                if (write(pipeFds[1], &i, sizeof i) != sizeof i) _exit(2);
            }
        } catch (...) {
            _exit(3);
        }
    }
    close(pipeFds[1]);
    std::int64_t committed = 0;
    while (committed < 30) {
        std::int64_t batch = 0;
        ASSERT_EQ(read(pipeFds[0], &batch, sizeof batch), static_cast<ssize_t>(sizeof batch));
        committed = batch;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto store = PortfolioStore::open(path);
    store->read([&](Connection& c) {
        auto check = c.queryOne("PRAGMA integrity_check");
        EXPECT_EQ(std::get<std::string>((*check)[0]), "ok");
        // Every batch that reported its commit is there, whole; a batch cut off leaves nothing.
        EXPECT_EQ(count(c, "SELECT COUNT(DISTINCT position) FROM buildStandard WHERE position BETWEEN 1 AND ?",
                        {toSql(committed)}),
                  committed);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM (SELECT position FROM buildStandard WHERE text = 'batch' "
                           "GROUP BY position HAVING COUNT(*) <> 20)"),
                  0);
    });
}

// Another process holds the file's lock for a moment (a write of its own under way): the store's reads and
// writes wait for it and then go on, and see what it wrote, rather than fail with "database is locked".
TEST(Database, ReadsAndWritesWaitForAnotherProcessHoldingTheLock) {
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "write" : "read");
        TemporaryFolder folder;
        const auto path = folder.path() / "portfolio.sqlite";
        PortfolioStore::open(path)->write([](Connection& c) { records::insert(c, standard("mine", 1)); });

        int go[2];
        int locked[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(locked), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(go[1]);
            close(locked[0]);
            char byte = 0;
            if (read(go[0], &byte, 1) != 1) _exit(2);
            sqlite3* other = nullptr;
            if (sqlite3_open(path.c_str(), &other) != SQLITE_OK) _exit(3);
            if (sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE buildStandard SET text = 'theirs' WHERE text = 'mine'",
                             nullptr, nullptr, nullptr) != SQLITE_OK) {
                _exit(4);
            }
            if (write(locked[1], &byte, 1) != 1) _exit(5);
            // The other process's write takes a while.
            usleep(300 * 1000);
            if (sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(6);
            sqlite3_close(other);
            _exit(0);
        }
        close(go[0]);
        close(locked[1]);
        auto store = PortfolioStore::open(path);
        char byte = 1;
        ASSERT_EQ(write(go[1], &byte, 1), 1);
        ASSERT_EQ(read(locked[0], &byte, 1), 1);

        // While the other process holds the lock.
        const auto theirs = [](Connection& c) {
            return count(c, "SELECT COUNT(*) FROM buildStandard WHERE text = 'theirs'");
        };
        if (writes) {
            store->write([](Connection& c) { records::insert(c, standard("mine too", 2)); });
        } else {
            EXPECT_EQ(store->read(theirs), 1);
        }
        store->read([&](Connection& c) {
            EXPECT_EQ(theirs(c), 1);
            EXPECT_EQ(count(c, "SELECT COUNT(*) FROM buildStandard WHERE text = 'mine too'"), writes ? 1 : 0);
        });
        int status = 0;
        waitpid(child, &status, 0);
        close(go[1]);
        close(locked[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

} // namespace
} // namespace bw
