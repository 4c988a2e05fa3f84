// The data module. Nothing uses its command; it exists from start-up to exit.
//
// Ownership: the application owns CustomerData. Thread: the GUI thread only.
#pragma once

#include <memory>

#include "Ado.h"
#include "Forms.h"

class TCustomerData : public TDataModule {
 public:
  explicit TCustomerData(TComponent* owner);

  // No connection, no command text, no parameters.
  std::unique_ptr<TADOCommand> ADOComRestore;
};

extern TCustomerData* CustomerData;
