// The runtime's side of the driver's objects. The classes here are shared handles, null when default-constructed; an
// object is destroyed with its last handle or binding, which must go before its device does.
#pragma once

#include "host/runtime/descriptions.h"
#include "host/shader/shader.h"
#include "platform/ddi/device_functions.h"

#include <functional>
#include <memory>
#include <optional>

namespace Host {

class CContext;

// A call that the runtime recorded into a command list of its own, made again on the context that executes the list.
using RecordedCall = std::function<void(CContext&)>;

// Its address is the object's runtime handle.
struct SObject {
    // Both get the context and the driver's private memory.
    using Operation = std::function<void(CContext&, void*)>;

    SObject(CContext& owner, size_t privateSize) : Owner(owner), Private(privateSize) {}
    ~SObject();
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;

    CContext& Owner;
    std::vector<std::byte> Private;
    Operation Destroy; // Empty until the creation has succeeded.
    Operation Reopen;  // Makes a deferred context's own handle.

    std::shared_ptr<SObject> Resource; // Of a view.
    SResourceDescription Description;  // Of a resource.
    bool IsWrittenAsOutput = false;    // Of a resource, since it was last bound for reading.
    float MinLod = 0;                  // Of a resource, as SetResourceMinLOD last set it.
    // Of a command list that the runtime recorded, in their order; none for one that the driver recorded.
    std::optional<std::vector<RecordedCall>> Calls;
};

template <typename TTag>
class CHandle {
public:
    CHandle() = default;
    explicit CHandle(std::shared_ptr<SObject> object) : m_Object(std::move(object)) {}

    explicit operator bool() const { return m_Object != nullptr; }
    const std::shared_ptr<SObject>& Object() const { return m_Object; }

    // The immediate device's, for calling the driver's tables directly.
    SDriverHandle<TTag> Handle() const { return {m_Object ? m_Object->Private.data() : nullptr}; }

    const SResourceDescription& Description() const requires std::is_same_v<TTag, SResourceTag>
    {
        return m_Object->Description;
    }

private:
    std::shared_ptr<SObject> m_Object;
};

using CResource = CHandle<SResourceTag>;
using CShaderResourceView = CHandle<SShaderResourceViewTag>;
using CRenderTargetView = CHandle<SRenderTargetViewTag>;
using CDepthStencilView = CHandle<SDepthStencilViewTag>;
using CUnorderedAccessView = CHandle<SUnorderedAccessViewTag>;
using CElementLayout = CHandle<SElementLayoutTag>;
using CBlendState = CHandle<SBlendStateTag>;
using CDepthStencilState = CHandle<SDepthStencilStateTag>;
using CRasterizerState = CHandle<SRasterizerStateTag>;
using CSampler = CHandle<SSamplerTag>;
using CQuery = CHandle<SQueryTag>;
using CCommandList = CHandle<SCommandListTag>;

class CShader : public CHandle<SShaderTag> {
public:
    CShader() = default;
    CShader(CHandle handle, Shader::Stage stage) : CHandle(std::move(handle)), m_Stage(stage) {}

    Shader::Stage GetStage() const { return m_Stage; }

private:
    Shader::Stage m_Stage = {};
};

} // namespace Host
