#pragma once

namespace Plinth {

// One element of a union-find forest. Elements point at each other, so they stay where they were made.
template <typename T>
class CDisjointSet {
public:
    CDisjointSet() = default;
    CDisjointSet(const CDisjointSet&) = delete;
    CDisjointSet& operator=(const CDisjointSet&) = delete;

    // The root of this element's class. Halves the path on the way.
    CDisjointSet& Find()
    {
        CDisjointSet* element = this;
        while (element->m_Parent != element) {
            element = element->m_Parent = element->m_Parent->m_Parent;
        }
        return *element;
    }

    // Joins the two classes under the other's root.
    void Union(CDisjointSet& other) { Find().m_Parent = &other.Find(); }

    T Value{};

private:
    CDisjointSet* m_Parent = this;
};

} // namespace Plinth
