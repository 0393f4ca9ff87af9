/*
 * Tests a lock tied to a name and a folder. The first Acquire in a folder gets First, and a later
 * one gets AlreadyRunning and can pass a file list to the holder. The holder then emits
 * raiseRequested with that list as its first argument. The lock is free again once its holder is
 * destroyed. Two folders never conflict, and a folder where the lock cannot be made gives Failed.
 */
#include "singleinstance.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using qirano::SingleInstance;

TEST(SingleInstance, SecondStartIsRefusedAndRaisesTheFirstWithItsFiles) {
    QTemporaryDir dir;
    SingleInstance first(QStringLiteral("TAV_Mgr"), dir.path());
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(QStringLiteral("TAV_Mgr"), dir.path());
    EXPECT_EQ(second.Acquire(), SingleInstance::Result::AlreadyRunning);
    const QStringList files = {QStringLiteral("/rec/evt_20111014_093000.mp4")};
    EXPECT_TRUE(second.NotifyFirst(files));
    // NotifyFirst returns before the holder sees anything, so the spy waits up to three seconds
    // for the signal.
    ASSERT_TRUE(raised.wait(3000));
    EXPECT_EQ(raised.at(0).at(0).toStringList(), files);
}

TEST(SingleInstance, LockIsFreeAgainOnceTheFirstEnds) {
    QTemporaryDir dir;
    {
        SingleInstance first(QStringLiteral("TAV_Mgr"), dir.path());
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    }
    SingleInstance next(QStringLiteral("TAV_Mgr"), dir.path());
    EXPECT_EQ(next.Acquire(), SingleInstance::Result::First);
}

TEST(SingleInstance, SeparateFoldersDoNotMeet) {
    QTemporaryDir a, b;
    SingleInstance one(QStringLiteral("TAV_Mgr"), a.path());
    SingleInstance two(QStringLiteral("TAV_Mgr"), b.path());
    EXPECT_EQ(one.Acquire(), SingleInstance::Result::First);
    EXPECT_EQ(two.Acquire(), SingleInstance::Result::First);
}

TEST(SingleInstance, FolderThatCannotHoldTheLockFails) {
    // A missing folder under /proc, where no lock can be created.
    SingleInstance nowhere(QStringLiteral("TAV_Mgr"), QStringLiteral("/proc/qirano-no-such"));
    EXPECT_EQ(nowhere.Acquire(), SingleInstance::Result::Failed);
}
