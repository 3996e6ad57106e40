/*
 * Keeps one record for each group of components that are read together, and turns how often they
 * are read into what a register for them is worth. Reads enter through AddAccess, which fuses
 * overlapping records and voids those it absorbs by setting their weight to 0. One of the two
 * scaling methods then weighs the records against lists of what was loaded before, and
 * MergeAccessList carries them and the load counts into a larger list. After the last merge the
 * weights are divided by component count, and SelectAccesses spends the budget on the heaviest.
 * m_Positions holds indices into m_Records, so records are voided and not erased.
 */
#include "orrin3d/compiler/passes/constant_access_list.h"

#include <algorithm>
#include <bit>
#include <set>
#include <utility>

namespace Orrin3D {
namespace {

using SAccess = SShaderDirectConstantBufferAccessData;

// Those used last come first; of those used last at the same point, the one selected first. An insertion sort keeps
// that order without memory of its own.
void SortSelectionByLastUse(std::vector<SAccess>& selection)
{
    for (auto next = selection.begin(); next != selection.end(); ++next) {
        // Finds the first earlier entry with a smaller last use, so equal ones stay ahead of the
        // new one: last uses 5, 9, 5 become 9, 5, 5, with the two fives in their first order.
        const auto place =
            std::ranges::upper_bound(selection.begin(), next, next->LastUse, std::greater(), &SAccess::LastUse);
        std::rotate(place, next, next + 1);
    }
}

constexpr uint32_t kBlockLength = 8;
// Of a constant that costs nothing more to load: last in line, but still in it.
constexpr float kTokenWeight = 1e-6f;

bool IsLive(const SAccess& access)
{
    return access.Weight > 0.0f;
}

uint32_t CountBits(uint32_t mask)
{
    return static_cast<uint32_t>(std::popcount(mask));
}

// The share of one element in the loads of its block.
struct SLoadShares {
    float OfFirstLoad = 0.0f;
    float OfSecondLoad = 0.0f; // Elements 4 and 5.
};

// A span of five or six elements takes two loads, the second for its elements beyond the fourth; every other takes
// one. The number of elements of the second load, or 0.
uint32_t GetSecondLoadElements(uint32_t added, uint32_t present)
{
    // At least one mask must have a bit set, or the shift would be by 32. Bits 1 and 6 give the
    // span 0b100001, six wide, with one element in the second load; a span of seven or eight gives
    // 0.
    const uint32_t span = (added | present) >> std::countr_zero(added | present);
    return std::bit_width(span) <= 6 ? CountBits(span >> 4) : 0;
}

SLoadShares GetLoadShares(uint32_t added, uint32_t present)
{
    if (added == 0) {
        return {};
    }
    const uint32_t beyondFourth = GetSecondLoadElements(added, present);
    const uint32_t count = CountBits(added);
    // Present elements can make up part of the second load, so count may be the smaller number and
    // the subtraction would wrap. Six new elements with none present give shares of 1/4 and 1/2.
    const float first = 1.0f / static_cast<float>(count > beyondFourth ? count - beyondFourth : 1);
    return {first, beyondFourth != 0 ? 1.0f / static_cast<float>(beyondFourth) : first};
}

// In hundredths of a register. Three components leave a gap that only a single one can fill.
class CRegisterCost {
public:
    // Returns the new total. The sign of m_UnpairedTriples tells which kind waits for a partner,
    // so a triple and a single cost 105 together in either order: 100 + 5 or 25 + 80.
    uint32_t Add(uint32_t componentCount)
    {
        if (componentCount == 1) {
            return m_Total += m_UnpairedTriples-- > 0 ? 5 : 25;
        }
        if (componentCount == 3) {
            return m_Total += m_UnpairedTriples++ < 0 ? 80 : 100;
        }
        return m_Total += 25 * componentCount;
    }

private:
    uint32_t m_Total = 0;
    int32_t m_UnpairedTriples = 0; // Below 0, singles are unpaired.
};

} // namespace

void CShaderDirectConstantBufferAccessList::AddAccess(SAccess access)
{
    // A copy, because access.Mask grows in the loop while only the components of this read are to
    // be looked up.
    const ComponentMask read = access.Mask;
    size_t target = m_Records.size();
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        const auto position = m_Positions.find({access.Buffer, access.Element, component});
        if (HasComponent(read, component) && position != m_Positions.end()) {
            target = position->second;
            SAccess& earlier = m_Records[target];
            // Leaves 0 behind, so the same record found again through another component adds
            // nothing, and an absorbed one stays void. With x at weight 1 and y at 2, a read of xy
            // at 1 becomes one record of weight 4 in the place of y's.
            access.Weight += std::exchange(earlier.Weight, 0.0f);
            access.Mask |= earlier.Mask;
            access.LastUse = std::max(access.LastUse, earlier.LastUse);
            access.Operation = earlier.Operation == access.Operation ? access.Operation : ILOpcode::Nop;
        }
    }
    (target < m_Records.size() ? m_Records[target] : m_Records.emplace_back()) = access;
    // Walks the united mask, not that of the read, so that the components of absorbed records lead
    // to the surviving one too.
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        if (HasComponent(access.Mask, component)) {
            m_Positions[{access.Buffer, access.Element, component}] = target;
        }
    }
}

void CShaderDirectConstantBufferAccessList::MergeAccessList(const CShaderDirectConstantBufferAccessList& source)
{
    for (const SAccess& access : source.m_Records) {
        if (IsLive(access)) {
            AddAccess(access);
        }
    }
    m_Counts.Blocks += source.m_Counts.Blocks;
    m_Counts.Components += source.m_Counts.Components;
    m_Counts.Loads += source.m_Counts.Loads;
}

ComponentMask CShaderDirectConstantBufferAccessList::GetPresentComponentMask(uint32_t buffer, uint32_t element) const
{
    ComponentMask mask = 0;
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        mask |= m_Positions.contains({buffer, element, component}) ? 1u << component : 0;
    }
    return mask;
}

uint32_t CShaderDirectConstantBufferAccessList::GetPresentBlockMask(uint32_t buffer, uint32_t first) const
{
    uint32_t rows = 0;
    // Components stay below kComponentCount, so this key sorts after the last one of the block's
    // last element.
    const auto end = m_Positions.upper_bound({buffer, first + kBlockLength - 1, kComponentCount});
    for (auto position = m_Positions.lower_bound({buffer, first, 0}); position != end; ++position) {
        const SAccess& access = m_Records[position->second];
        rows |= IsLive(access) ? 1u << (access.Element - first) : 0;
    }
    return rows;
}

void CShaderDirectConstantBufferAccessList::ScaleByNewComponents(ListStack earlier)
{
    for (SAccess& access : m_Records) {
        ComponentMask added = access.Mask;
        for (const auto& list : earlier) {
            added &= ~list.GetPresentComponentMask(access.Buffer, access.Element);
        }
        if (IsLive(access)) {
            // If x of a mask xyz is loaded already, two components are new and a weight of 0.5
            // becomes 1. With none new, a weight of 0 would void the record.
            access.Weight = added != 0 ? access.Weight * static_cast<float>(CountBits(added)) : kTokenWeight;
            m_Counts.Components += CountBits(added);
            m_Counts.Loads += CountBits(added);
        }
    }
}

void CShaderDirectConstantBufferAccessList::CountBlockLoads(ListStack earlier)
{
    std::set<std::pair<uint32_t, uint32_t>> blocks; // By buffer and first element.
    for (const SAccess& access : m_Records) {
        if (IsLive(access)) {
            blocks.insert({access.Buffer, access.Element - access.Element % kBlockLength});
        }
    }
    for (const auto& [buffer, first] : blocks) {
        uint32_t present = 0;
        for (const auto& list : earlier) {
            present |= list.GetPresentBlockMask(buffer, first);
        }
        // The test also keeps two empty masks from reaching GetSecondLoadElements.
        if (const uint32_t added = GetPresentBlockMask(buffer, first) & ~present; added != 0) {
            ++m_Counts.Blocks;
            m_Counts.Loads += GetSecondLoadElements(added, present) != 0 ? 2 : 1;
        }
    }
}

void CShaderDirectConstantBufferAccessList::ScaleByNewBlockRegisters(ListStack earlier)
{
    CountBlockLoads(earlier);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> recordCounts; // By buffer and element.
    for (const SAccess& access : m_Records) {
        // Records of one element have disjoint components and split its share: if x and w are read
        // apart, each gets half.
        recordCounts[{access.Buffer, access.Element}] += IsLive(access) ? 1 : 0;
    }
    for (SAccess& access : m_Records) {
        if (!IsLive(access)) {
            continue;
        }
        const uint32_t row = access.Element % kBlockLength;
        uint32_t present = 0;
        for (const auto& list : earlier) {
            present |= list.GetPresentBlockMask(access.Buffer, access.Element - row);
        }
        const SLoadShares shares =
            GetLoadShares(GetPresentBlockMask(access.Buffer, access.Element - row) & ~present, present);
        const float share = row == 4 || row == 5 ? shares.OfSecondLoad : shares.OfFirstLoad;
        const float weight = share / static_cast<float>(recordCounts[{access.Buffer, access.Element}]) * access.Weight;
        // The share is 0 when the block has no new element. The record must stay live even then,
        // because GetPresentBlockMask goes by the weights and is asked again for the records that
        // follow.
        access.Weight = weight > 0.0f ? weight : kTokenWeight;
    }
}

void CShaderDirectConstantBufferAccessList::DivideWeightsByComponentCount()
{
    for (SAccess& access : m_Records) {
        // A record of no component costs no register, and dividing by its count would make it the heaviest.
        const uint32_t count = CountBits(access.Mask);
        if (count != 0) {
            // Three components count as 3.5 for the gap they leave: a weight of 7 becomes 2.
            access.Weight /= count == 3 ? 3.5f : static_cast<float>(count);
        }
    }
}

std::vector<SAccess> CShaderDirectConstantBufferAccessList::SelectAccesses(uint32_t registerBudget) const
{
    // Equal weights keep the order of the records.
    std::multimap<float, const SAccess*, std::greater<>> byWeight;
    for (const SAccess& access : m_Records) {
        if (IsLive(access)) {
            byWeight.emplace(access.Weight, &access);
        }
    }
    std::vector<SAccess> selection;
    CRegisterCost cost;
    uint32_t componentCount = 0;
    for (const auto& [weight, access] : byWeight) {
        componentCount += CountBits(access->Mask);
        // The first record to exceed either limit ends the selection, even if a smaller one behind
        // it would still fit.
        if (componentCount > registerBudget * kComponentCount ||
            cost.Add(CountBits(access->Mask)) > registerBudget * 100) {
            break;
        }
        selection.push_back(*access);
    }
    SortSelectionByLastUse(selection);
    return selection;
}

} // namespace Orrin3D
