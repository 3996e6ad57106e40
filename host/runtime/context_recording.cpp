// Command lists that the runtime records itself, as Direct3D's runtime does where the driver's threading caps offer
// none, and the execution of lists of either kind with the state rules of Direct3D 11.

#include "host/runtime/context.h"

#include <cstring>
#include <stdexcept>

namespace Host {

bool CContext::Records(RecordedCall call)
{
    if (!m_Recording) {
        return false;
    }
    m_Recording->push_back(std::move(call));
    return true;
}

std::vector<RecordedCall> CContext::TakeRecording()
{
    m_RecordedMaps.clear();
    m_BegunQueries.clear();
    return std::exchange(*m_Recording, {});
}

void CContext::EndBegunQueries()
{
    // End drops each from the list, so a copy is walked.
    for (const CQuery& query : std::vector(m_BegunQueries)) {
        End(query);
    }
}

// A deferred context maps only to write: the first map of a subresource in a recording discards, and later ones may
// promise not to overwrite what the list's draws read (Direct3D 11.3, 6.3.8). Memory of the runtime's takes the
// writes; a map without overwrite keeps what the maps before it wrote.
D3D10DDI_MAPPED_SUBRESOURCE CContext::MapForRecording(const CResource& resource, D3D10_DDI_MAP type,
                                                      uint32_t subresource)
{
    const SPackedLayout layout = resource.Description().Layout(subresource);
    const auto key = std::pair(resource.Object(), subresource);
    if (type == D3D10_DDI_MAP_WRITE_DISCARD) {
        m_RecordedMaps[key] = {type, std::vector<std::byte>(layout.Size())};
    } else if (type != D3D10_DDI_MAP_WRITE_NOOVERWRITE || !m_RecordedMaps.contains(key)) {
        throw std::invalid_argument("a deferred context maps to discard, and then not to overwrite");
    }
    SRecordedMap& map = m_RecordedMaps.at(key);
    map.Type = type;
    return {map.Bytes.data(), layout.RowSize, layout.SliceSize()};
}

// The list maps the subresource in the same way when it runs, and writes what the recording's map held at its unmap.
void CContext::UnmapForRecording(const CResource& resource, uint32_t subresource)
{
    const auto found = m_RecordedMaps.find(std::pair(resource.Object(), subresource));
    if (found == m_RecordedMaps.end()) {
        throw std::invalid_argument("an unmap without a map");
    }
    const D3D10_DDI_MAP type = found->second.Type;
    Records([resource, subresource, type, bytes = found->second.Bytes](CContext& context) {
        const SPackedLayout layout = resource.Description().Layout(subresource);
        layout.ForEachRow(context.Map(resource, type, subresource),
                          [&](std::byte* row, size_t offset) { std::memcpy(row, &bytes[offset], layout.RowSize); });
        context.Unmap(resource, subresource);
    });
}

void CContext::Rebind(const SBindings& bound)
{
    m_Bound = bound;
    for (auto state = BoundState::VsConstBuf; state <= BoundState::CsConstBuf;
         state = static_cast<BoundState>(static_cast<int>(state) + 1)) {
        Refresh(state, 0, kAllBoundSlots);
    }
    SetPredication(bound.Predicate, bound.PredicateValue);
}

void CContext::Execute(const CCommandList& list, bool restoreContextState)
{
    if (Records([=](CContext& context) { context.Execute(list, restoreContextState); })) {
        return;
    }
    const SBindings before = m_Bound;
    ClearState();
    if (const std::optional<std::vector<RecordedCall>>& calls = list.Object()->Calls) {
        for (const RecordedCall& call : *calls) {
            call(*this);
        }
        ClearState();
    } else {
        // The driver's list ends as its recording did, in the default state.
        Call("CommandListExecute", Functions().pfnCommandListExecute, list);
    }
    if (restoreContextState) {
        Rebind(before);
    }
}

} // namespace Host
