#pragma once
// Compaction of one account's store, without windows: the database is compacted by the database engine
// and the data file rewritten with only the live blocks, in row order. Both new files are prepared
// aside and swapped in as one recoverable step (see StoreLock.h) while the store lock is held
// exclusively, so a kill at any moment leaves the old store or the new one.

#include <functional>
#include <string>

namespace tv {

// Called with 0 and the number of mails before the rewrite, then after each mail.
using CompactionProgress = std::function<void(int done, int total)>;

// Compacts the store in the folder (with its trailing separator): 0; -258 when the store is in use or
// the database engine failed; -1 for a read-only database; -4/-5 (database, data file) or -11 (a new
// file could not be written). On failure the store is as it was.
int compactStore(const std::string& folder, const CompactionProgress& progress);

} // namespace tv
