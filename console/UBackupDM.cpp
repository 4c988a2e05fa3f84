/*
 * Builds the data module, whose command is held by a unique_ptr.
 */
#include "UBackupDM.h"

TCustomerData* CustomerData = nullptr;

TCustomerData::TCustomerData(TComponent* owner)
    : TDataModule(owner), ADOComRestore(std::make_unique<TADOCommand>()) {}
