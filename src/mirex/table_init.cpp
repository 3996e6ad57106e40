#include "mirex/table_init.h"

#include "mirex/instruction_flags.h"
#include "mirex/operand_width.h"
#include "mirex/pattern_table.h"
#include "mirex/register_lookup.h"
#include "mirex/registers.h"
#include "mirex/small_tables.h"

#include <mutex>

namespace {

// Each group of tables is built once; a caller that arrives while another builds waits for it, and an attempt that
// throws leaves the flag unset so that the next caller tries again.
std::once_flag g_CommonTables;
std::once_flag g_EncoderTables;

void BuildCommonTables()
{
    mirex_init_operand_width_table();
    mirex_init_register_attribute_table();
    mirex_init_register_tables();
    mirex_init_width_name_tables();
    mirex_init_operand_field_types();
    mirex_init_flags_tables();
    mirex_init_chip_features_table();
    mirex_init_reset_globals();
}

void BuildEncoderTables()
{
    mirex_init_pattern_function_tables();
    mirex_init_operand_order_table();
}

} // namespace

void mirex_encoder_tables_init()
{
    std::call_once(g_CommonTables, BuildCommonTables);
    std::call_once(g_EncoderTables, BuildEncoderTables);
}

void mirex_tables_init()
{
    mirex_encoder_tables_init();
}
