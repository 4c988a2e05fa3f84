// Parser of one batch of the T-SQL subset into statements. A batch that does not parse is
// refused as a whole, as SQL Server compiles a batch before it runs any of it.
//
// Thread: stateless. Failure: ParseBatch throws SqlError with the server's message: 102/156
// "Incorrect syntax near ...", 105/113 from the tokenizer, 155 for an unknown BACKUP/RESTORE
// option, 1038 for an empty name.
#pragma once

#include <string_view>
#include <vector>

#include "SqlAst.h"
#include "SqlLexer.h"

namespace standin {

std::vector<Statement> ParseBatch(std::u16string_view sql);

}  // namespace standin
