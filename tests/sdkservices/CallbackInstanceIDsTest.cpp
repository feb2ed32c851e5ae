/*
 * Checks the table that hands out 32-bit IDs for objects and turns an ID back into its object for
 * as long as that object lives. The table holds weak references, so an entry can outlast its
 * object until it is removed or the table is cleared. Removing an ID erases the entry first and
 * then notifies the media manager, with the table's lock already released. The table, its counter
 * and the media manager are shared by the whole process, so the fixture clears the table around
 * each test, and tests that depend on exact IDs set the counter themselves.
 */
#include "PlugHarbor/CallbackInstanceIDs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "CallbackInstanceIDs.h"
#include "SDKServicesTestSupport.h"

namespace {

using phtest::WeakObject;

class CallbackInstanceIDsTest : public ::testing::Test {
 protected:
  void SetUp() override { ML::ClearCallbackInstanceIDMap(); }
  void TearDown() override { ML::ClearCallbackInstanceIDMap(); }

  XKT::InterfaceRef<WeakObject> mObject{new WeakObject};
};

// Goes through one named base, so that the comparison uses the same XKTUnknown address that the
// table returns for the object.
XKTUnknown* Identity(WeakObject* object) { return static_cast<XKT::IWeakReferenceCapable*>(object); }

TEST_F(CallbackInstanceIDsTest, IDsAreConsecutiveAndResolveToTheirObject) {
  const int32_t first = ML::CreateUniqueCallbackInstanceID(mObject);
  const int32_t second = ML::CreateUniqueCallbackInstanceID(mObject);
  EXPECT_EQ(second, first + 1) << "one object registered twice gets two IDs";
  EXPECT_EQ(ML::GetRefFromCallbackInstanceID(first).GetRaw(), Identity(mObject.GetRaw()));
  EXPECT_EQ(ML::GetRefFromCallbackInstanceID(second).GetRaw(), Identity(mObject.GetRaw()));

  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(0));
  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(second + 1000));
  // An empty reference yields 0, the value that is not issued as an ID, and adds no entry: the
  // count below stays at 2.
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID({}), 0);
  EXPECT_EQ(ML::detail::CallbackInstanceIDCount(), 2u);
}

TEST_F(CallbackInstanceIDsTest, AnIDDoesNotKeepItsObjectAlive) {
  const int32_t id = ML::CreateUniqueCallbackInstanceID(mObject);
  // A second weak reference, independent of the table, shows that the object itself is gone and
  // not merely its entry.
  XKT::WeakReference watch = mObject->GetWeakReference();
  mObject.Reset();
  EXPECT_FALSE(watch.Resolve()) << "the object was destroyed with its last strong reference";
  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(id));
  EXPECT_EQ(ML::detail::CallbackInstanceIDCount(), 1u) << "the dead entry stays until removed";
}

TEST_F(CallbackInstanceIDsTest, AnObjectWithoutWeakReferencesGetsNoID) {
  // The counter holds the last ID issued, so after 100 the next one is 101. Getting 101 after the
  // failed attempt shows that the exception came before the counter moved.
  ML::detail::SetCallbackInstanceIDCounter(100);
  XKT::InterfaceRef<XKTUnknown> plain(new phtest::PlainObject);
  EXPECT_THROW(ML::CreateUniqueCallbackInstanceID(plain), XKT::NullInterfaceException);
  EXPECT_EQ(ML::detail::CallbackInstanceIDCount(), 0u);
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), 101) << "no ID was used up";
}

TEST_F(CallbackInstanceIDsTest, TheCounterWrapsSkippingZeroAndHeldIDs) {
  // One step below the largest int32_t: the first ID is the maximum and the next wraps to the
  // minimum. That is written as -2147483647 - 1 because 2147483648 does not fit in an int.
  ML::detail::SetCallbackInstanceIDCounter(2147483646);
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), 2147483647);
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), -2147483647 - 1);

  ML::ClearCallbackInstanceIDMap();
  ML::detail::SetCallbackInstanceIDCounter(0);
  ASSERT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), 1);
  ASSERT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), 2);
  // Counting on from -2 gives -1, then passes 0, which is reserved, and 1 and 2, which are held,
  // and stops at 3.
  ML::detail::SetCallbackInstanceIDCounter(-2);
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), -1);
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), 3) << "0 and the held 1 and 2 are skipped";

  // Removing a held ID notifies the media manager and throws without one, so one has to be in
  // place here.
  phtest::ScopedMediaManager manager;
  ML::RemoveIDFromInstanceIDMap(1);
  ML::detail::SetCallbackInstanceIDCounter(-1);
  EXPECT_EQ(ML::CreateUniqueCallbackInstanceID(mObject), 1) << "a removed ID is issued again";
}

TEST_F(CallbackInstanceIDsTest, RemovalTellsTheMediaManagerOncePerErasedID) {
  phtest::ScopedMediaManager manager;
  const int32_t id = ML::CreateUniqueCallbackInstanceID(mObject);
  ML::RemoveIDFromInstanceIDMap(id);
  // Neither the repeated removal nor the unknown ID erases an entry, so the manager hears of one
  // removal, not three.
  ML::RemoveIDFromInstanceIDMap(id);
  ML::RemoveIDFromInstanceIDMap(id + 12345);
  EXPECT_EQ(manager->Removed(), std::vector<int32_t>{id});
  EXPECT_FALSE(manager->ReservedNonZero());
  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(id));

  const int32_t kept = ML::CreateUniqueCallbackInstanceID(mObject);
  ML::ClearCallbackInstanceIDMap();
  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(kept));
  EXPECT_EQ(manager->Removed().size(), 1u) << "clearing tells nobody";
}

TEST_F(CallbackInstanceIDsTest, RemovalWithoutAMediaManagerThrowsAfterErasing) {
  MF::SetMediaManager({});
  const int32_t id = ML::CreateUniqueCallbackInstanceID(mObject);
  // The exception comes from the notification, after the entry is gone. That is why the same call
  // no longer throws the second time: with nothing erased there is nobody to notify.
  EXPECT_THROW(ML::RemoveIDFromInstanceIDMap(id), XKT::NullInterfaceException);
  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(id));
  EXPECT_NO_THROW(ML::RemoveIDFromInstanceIDMap(id)) << "an unknown ID asks for no manager";
}

// The media manager is told after the table's lock is released: another
// thread can use the table from inside the notification.
TEST_F(CallbackInstanceIDsTest, TheMediaManagerMayUseTheTableFromAnotherThread) {
  phtest::ScopedMediaManager manager;
  const int32_t id = ML::CreateUniqueCallbackInstanceID(mObject);
  // Shared ownership, because the detached thread may still be using the promise after this test
  // has returned; the object is captured by value for the same reason.
  auto issued = std::make_shared<std::promise<int32_t>>();
  std::future<int32_t> answer = issued->get_future();
  XKT::InterfaceRef<XKTUnknown> object(mObject);
  manager->onRemoved = [issued, object](int32_t) {
    // Detached: a lock still held would block it, and the wait below fails.
    std::thread([issued, object] { issued->set_value(ML::CreateUniqueCallbackInstanceID(object)); })
        .detach();
  };
  ML::RemoveIDFromInstanceIDMap(id);
  // The limited wait turns a lock that is still held into a failed test instead of one that hangs.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(answer.get(), 0);
  manager->onRemoved = nullptr;
}

// Threads register, resolve, outlive and remove their own objects at once:
// every ID is issued once, and each resolves to its own object until it dies.
TEST_F(CallbackInstanceIDsTest, ThreadsShareTheTableSafely) {
  phtest::ScopedMediaManager manager;
  constexpr int kThreads = 4, kRounds = 300;
  // Sized before the threads start, and thread t appends to issued[t] alone, so the lists need no
  // lock.
  std::vector<std::vector<int32_t>> issued(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        XKT::InterfaceRef<WeakObject> object(new WeakObject);
        const int32_t id = ML::CreateUniqueCallbackInstanceID(object);
        issued[t].push_back(id);
        if (ML::GetRefFromCallbackInstanceID(id).GetRaw() != Identity(object.GetRaw())) ++wrong;
        // Drops the last strong reference, so the ID must stop resolving although its entry is
        // still in the table.
        object.Reset();
        if (ML::GetRefFromCallbackInstanceID(id)) ++wrong;
        // Even rounds remove their ID: 150 of 300 per thread, 600 for the four threads. Freed IDs
        // do not come back here, as the counter moves on, so all 1200 stay distinct.
        if (round % 2 == 0) ML::RemoveIDFromInstanceIDMap(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  std::set<int32_t> unique;
  for (const auto& ids : issued) unique.insert(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), size_t{kThreads * kRounds});
  EXPECT_EQ(manager->Removed().size(), size_t{kThreads * kRounds / 2});
}

}  // namespace
