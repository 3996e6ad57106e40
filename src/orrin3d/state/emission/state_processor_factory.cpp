#include "orrin3d/state/emission/welk_state_processor.h"
#include "orrin3d/transport/create_object.h"

namespace Orrin3D {

// Only Welk emits state so far; a context of another generation cannot be made.
Status CreateStateProcessor(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
{
    if (context.GetGeneration() != Platform::Generation::Welk) {
        processor.Reset();
        return Status::Failed;
    }
    return CreateObject<CWelkStateProcessor>(processor, context);
}

} // namespace Orrin3D
