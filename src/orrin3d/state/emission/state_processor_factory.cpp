/*
 * Creates the state processor for a context's hardware generation, choosing between two Ryss
 * classes by whether instrumentation is active.
 */
#include "orrin3d/state/emission/ryss_instrumented_state_processor.h"
#include "orrin3d/transport/generation_factory.h"
#include "services/instrumentation/instrumentation.h"

namespace Orrin3D {

Status CreateStateProcessor(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
{
    // Asked once per creation, so a later change leaves an existing processor's class as it is;
    // Welk's is the same either way.
    if (Services::InstrumentationIsActive()) {
        return CreateForGeneration<CWelkStateProcessor, CRyssInstrumentedStateProcessor>(context.GetGeneration(),
                                                                                         processor, context);
    }
    return CreateForGeneration<CWelkStateProcessor, CRyssStateProcessor>(context.GetGeneration(), processor, context);
}

} // namespace Orrin3D
