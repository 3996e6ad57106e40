#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/transport/generation_factory.h"

namespace Orrin3D {

Status CreateStateProcessor(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
{
    return CreateForGeneration<CWelkStateProcessor, CRyssStateProcessor>(context.GetGeneration(), processor, context);
}

} // namespace Orrin3D
