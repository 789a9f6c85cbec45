// One transaction of the store file for the store's writers.
#pragma once

#include "ovLss/LogStructuredStore.h"

namespace orvo {

// Opens a transaction of the store file, runs write(ILssTransaction&) in it
// and closes it. The store file cannot abort a transaction: when write
// throws, the transaction is closed all the same (what was written is
// committed with it) and the failure passes on.
template <class F>
void WriteInStoreTransaction(ILogStructuredStore& lss, F&& write) {
  ILssTransaction* txn = lss.OpenTransaction();
  try {
    write(*txn);
  } catch (...) {
    try {
      txn->Close();
    } catch (...) {
    }
    throw;
  }
  txn->Close();
}

}  // namespace orvo
