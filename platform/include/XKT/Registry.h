// The host registry: a tree of keys holding named, typed values, in two
// roots (0: the user store, 1: the machine store), each one SQLite database.
//
// Key and value names compare case-insensitively (full case folding) and keep
// the case they were created with. In a *path*, "\" separates key names; a
// *name* argument is always exactly one key name whatever characters it holds,
// so a name from outside (a file name) can reach only its own key.
//
// Every write is durable when the call returns; a RegistryBatch groups the
// writes of one root into one transaction, durable when the batch ends.
// Several processes may use one store at once; no write lock is held while
// a batch is open, and writers of several processes take turns. A store on
// a network file system (host setting RegistryStoreOnNetwork) is used with
// a rollback journal and file locks instead of a write-ahead log.
//
// Storage: each root's store is the SQLite file named by the host setting
// (Host::Setting::UserRegistryStore, MachineRegistryStore), read when the
// store is first used. A store that does not exist reads as empty and is
// created, with its folder, by the first write. A file that cannot be
// opened or is not a store makes calls fail with kRegistry_StoreUnavailable
// (one line on the host trace names it); such a file is never changed:
// only an empty (0-byte) file or a store is ever written to.
// A store this process may only read (the machine store for an ordinary
// user, a read-only home) reads normally, also while another process writes
// to it; its writes fail with kRegistry_AccessDenied (one line on the host
// trace). A missing store that cannot be created reads as empty; the write
// fails with kRegistry_StoreUnavailable.
// Durable means: survives the process being killed (WAL journal).
//
// Threads: any thread may use any key. Each store has one connection
// guarded by a mutex, with a cache of what was read; every call first checks
// (through the WAL index, without a system call, for a store it may write)
// whether another process committed meanwhile, and drops the cache if so,
// so a read after another process's committed write sees it. While one
// thread has a batch open on a root, other threads' writes to that root
// join its gathered writes and their reads see them. A write that finds
// another process's transaction waits for it up to the busy timeout (15 s),
// then fails with kRegistry_Error. A single
// RegistryKey object must not be opened, closed or assigned while another
// thread uses it.
//
// The empty value name is the key's default value, as on Windows. A key
// whose name holds "" (a name argument may) is reached by name, not by a
// path: its GetPath cannot be opened again as a path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace XKT {

enum RegistryRoot : int32_t {
  kRegistryRoot_User = 0,
  kRegistryRoot_Machine = 1,
};

enum class RegistryAccess { kRead, kReadWrite };

// Result codes.
constexpr int32_t kRegistry_Success = 0;
// Create found the key already there (a success).
constexpr int32_t kRegistry_KeyExisted = 0x200F0001;
constexpr int32_t kRegistry_Error = static_cast<int32_t>(0xA00F0001u);
constexpr int32_t kRegistry_ValueNotFound = static_cast<int32_t>(0xA00F0002u);
// Open or DeleteSubKey of a key that does not exist.
constexpr int32_t kRegistry_KeyNotFound = static_cast<int32_t>(0xA00F0003u);
// The value exists but has another type than the one asked for.
constexpr int32_t kRegistry_WrongType = static_cast<int32_t>(0xA00F0004u);
// The key is not open, or was opened for reading only and a write was asked.
constexpr int32_t kRegistry_AccessDenied = static_cast<int32_t>(0xA00F0005u);
// The store could not be opened or is corrupt.
constexpr int32_t kRegistry_StoreUnavailable = static_cast<int32_t>(0xA00F0006u);
// A bad argument (an empty name, a root other than 0 and 1).
constexpr int32_t kRegistry_InvalidArgument = static_cast<int32_t>(0xA00F0007u);

inline bool RegistrySucceeded(int32_t result) { return result >= 0; }

class RegistryKey {
 public:
  RegistryKey();
  ~RegistryKey();
  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens an existing key by path below a root. kRegistry_KeyNotFound when
  // any key of the path is missing.
  int32_t Open(int32_t root, const UTF16String& path,
               RegistryAccess access = RegistryAccess::kReadWrite);
  // Opens the existing sub key `name` (exactly one key name) of `parent`.
  int32_t Open(RegistryKey& parent, const UTF16String& name,
               RegistryAccess access = RegistryAccess::kReadWrite);
  // Opens the key, creating it and every missing key of its path.
  // 0 when created, kRegistry_KeyExisted when it was there.
  int32_t Create(int32_t root, const UTF16String& path);
  // Same for the sub key `name` (exactly one key name) of `parent`.
  int32_t Create(RegistryKey& parent, const UTF16String& name);
  void Close();
  bool IsOpen() const;

  // Deletes the sub key `name` (exactly one key name) with everything
  // below it. kRegistry_KeyNotFound when there is no such sub key.
  int32_t DeleteSubKey(const UTF16String& name);
  int32_t DeleteValue(const UTF16String& name);

  int32_t GetUInt32Value(const UTF16String& name, uint32_t& out) const;
  int32_t SetUInt32Value(const UTF16String& name, uint32_t value);
  int32_t GetUInt64Value(const UTF16String& name, uint64_t& out) const;
  int32_t SetUInt64Value(const UTF16String& name, uint64_t value);
  int32_t GetStringValue(const UTF16String& name, UTF16String& out) const;
  int32_t SetStringValue(const UTF16String& name, const UTF16String& value);
  int32_t GetBinaryValue(const UTF16String& name, std::vector<uint8_t>& out) const;
  int32_t SetBinaryValue(const UTF16String& name, const std::vector<uint8_t>& value);

  // Replaces `out` with the open sub keys, in name order (case-folded).
  int32_t EnumerateSubKeys(std::vector<RegistryKey>& out) const;
  // Replaces `out` with the value names, in name order (case-folded).
  int32_t EnumerateValueNames(std::vector<UTF16String>& out) const;

  // Inside a RegistrySnapshot of this thread on the key's root: reads the
  // key's values and the keys below it with their values in ordered range
  // scans, a part of a few thousand keys at a time as the key's sub keys are
  // looked up, so that later calls on them (Open, Create of a key that is
  // there, Get*, Enumerate*) need no statement of their own while the
  // snapshot lasts, and the memory held stays bounded by one part. Meant
  // for a subtree that a scan reads nearly whole, in about the order its
  // keys were made; a sub key looked up out of that order is read on its
  // own. Every answer is the store's, whatever the order. Outside a
  // snapshot it reads nothing. 0, or the error of the read (kRegistry_KeyNotFound for a key
  // deleted meanwhile).
  int32_t ReadSubtree() const;

  // The key's own name as created (empty for a root or a closed key) and its
  // full path below the root.
  UTF16String GetName() const;
  UTF16String GetPath() const;
  int32_t GetRoot() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> mImpl;
};

// Groups every write to one root made on this thread into one transaction,
// committed (durable) when the batch ends. Batches nest; the outermost one
// commits. A batch whose thread leaves by exception still commits what was
// written, since each write is a complete change on its own.
//
// A batch may span writes to any number of keys (every plug-in file of a
// scan): it costs one commit in place of one per write. Its writes are
// gathered in memory, where every read of the process sees them, and
// written in one short transaction when the last batch of the process on
// that root ends: no write lock is held while the batch is open, so other
// processes write and commit meanwhile. While writes are gathered, the
// writes of this process's other threads to the root join them. Results
// inside a batch say what the write did to what this process sees; a key
// created there is stored when the batch ends (its handle keeps working),
// unless another process deleted its parent meanwhile (the handle then
// fails). A batch whose commit finds the store busy past the busy timeout
// keeps its writes for the next batch's end; one that the store refuses for
// good loses them (one line on the host trace), unless RegistryMemoryFallback
// keeps them.
class RegistryBatch {
 public:
  explicit RegistryBatch(int32_t root);
  // Ends the batch, as Commit does, when it is still open.
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;

  // Ends the batch now and tells whether what was gathered is safe: 0 when
  // it was committed (or kept in memory by RegistryMemoryFallback), or when
  // a batch is still open (an outer one of this thread, or one of another
  // thread), whose end commits it; else the commit's error
  // (kRegistry_Error: the store stayed busy and the writes are kept for the
  // next batch's end; another error: they were lost). Later calls, and the
  // destructor, do nothing.
  int32_t Commit();

 private:
  int32_t mRoot;
  bool mActive;
};

// Makes every read of one root on this thread share one read transaction
// while it lives, so a scan that reads many keys pays for one transaction
// instead of one per statement. Snapshots nest (per root and thread) and,
// like a batch, belong to the thread that made them.
//
// Reads inside see one state of the store: a commit of another process made
// after the transaction began is seen once it ends (when the last snapshot
// of this process on that root ends, or as below). Threads that each hold a
// snapshot of the same root share the transaction; a read by a thread
// without one ends it first (so that thread sees the latest store) and the
// next read inside starts a new one. Writes inside a snapshot work as
// anywhere: a write that reaches the store (one outside batches, or a
// batch's commit) ends the snapshot's transaction and writes to the latest
// store; reads after it start a new one. A batch's gathered writes are
// seen above the snapshot's state. A read-only store
// with no writer around is read as a file nobody changes, without locks:
// there is no transaction to share.
// Keep a snapshot to one scan: while its transaction is open the store's
// write-ahead log cannot be folded back into the file past the state it
// reads, so the log grows with other processes' writes.
class RegistrySnapshot {
 public:
  explicit RegistrySnapshot(int32_t root);
  ~RegistrySnapshot();
  RegistrySnapshot(const RegistrySnapshot&) = delete;
  RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

 private:
  int32_t mRoot;
  bool mActive;
};

// While one lives on a thread, a write of that thread to the user store
// (root 0; the machine store stays as it is) that the store refuses for
// good (it cannot be opened or created, this process may only read it, the
// disk is full, an I/O error) turns the store to keeping writes in memory:
// that write and every later write of the process to the store succeed in
// memory, above what can still be read of the store, and every read of the
// process sees them, until the process ends. Nothing of them reaches the
// file. One line on the host trace says so. Meant for a cache, which only
// saves time: its content is learnt again when it is lost. Nests.
class RegistryMemoryFallback {
 public:
  explicit RegistryMemoryFallback(int32_t root);
  ~RegistryMemoryFallback();
  RegistryMemoryFallback(const RegistryMemoryFallback&) = delete;
  RegistryMemoryFallback& operator=(const RegistryMemoryFallback&) = delete;

 private:
  bool mActive;
};

struct RegistryMemoryReport {
  // The store's path, ": " and the system's reason it refused the writes.
  std::string why;
  // Whether the store itself can still be read (a read-only one can).
  bool storeReadable = false;
};
// Whether writes to `root` are kept in memory (see RegistryMemoryFallback);
// then `report` says why.
bool RegistryWritesKeptInMemory(int32_t root, RegistryMemoryReport& report);

// The application's base key path below root 0; ends with "\".
UTF16String GetRegistryBaseKey();

// Closes every store this process has open, so that the next use opens the
// store named by the settings in force (tests, and hosts that move a store).
void ResetRegistryStores();

// For the child of a fork(), before it uses the registry: drops the
// parent's stores without using or closing them (their connections must
// not be used across a fork), and this thread's batch and snapshot depths;
// the next use opens the stores afresh. The parent should have no batch or
// snapshot open when it forks (it would hold the store's locks, and the
// child would wait for them).
void AbandonRegistryStoresInForkedChild();

}  // namespace XKT
