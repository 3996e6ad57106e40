#pragma once

#include "d3d10/device/device.h"
#include "host/kernel/graphics_processor.h"
#include "host/kernel/session.h"
#include "tests/d3d10/resources/resource_rig.h"

#include <gtest/gtest.h>

namespace Tests {

// A device over the kernel stand-in, whose batches the model of the processor runs, with the runtime's errors kept.
struct SDeviceFixture {
    explicit SDeviceFixture(const char* profile = "ryss0", uint32_t interfaceVersion = 0xB000B,
                            std::initializer_list<Platform::Workaround> workarounds = {})
        : Kernel(profile)
    {
        Adapter.Info = Kernel.Adapter();
        // Clearing the table first leaves just the workarounds passed by the test, whatever the
        // kernel's adapter brings along.
        Adapter.Info.WaTable = {};
        for (const Platform::Workaround workaround : workarounds) {
            Adapter.Info.Set(workaround);
        }
        Callbacks.pfnSetErrorCb = [](D3D10DDI_HRTCORELAYER layer, HRESULT error) {
            static_cast<SDeviceFixture*>(layer.handle)->RuntimeErrors.push_back(error);
        };
        Arguments.Interface = interfaceVersion;
        Arguments.hRTDevice = {Session.Handle()};
        Arguments.pKTCallbacks = &Host::CKernelSession::DeviceCallbacks();
        // The error callback casts this address back to the fixture, so the fixture must not be
        // moved or copied while its device is in use.
        Arguments.hRTCoreLayer = {this};
        Arguments.p11UMCallbacks = &Callbacks;
        D3D10::CRef<D3D10::IDevice> device;
        // A constructor cannot use ASSERT, so a failed creation is recorded and Device is then not
        // usable.
        EXPECT_EQ(D3D10::CDevice::Create(Adapter, Arguments, device), S_OK);
        // Create hands out the interface. The cast is unchecked and relies on the object being a
        // CDevice.
        Device = static_cast<D3D10::CDevice*>(device.Get());
    }

    D3D10::CRef<D3D10::CResource> Create(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, uint32_t width,
                                         uint32_t height, uint32_t bindFlags, uint32_t miscFlags = 0,
                                         uint32_t stride = 0)
    {
        return CreateOn(*Device, dimension, format, width, height, bindFlags, miscFlags, stride);
    }

    // The same resource made by another device, such as one layered over this fixture's.
    static D3D10::CRef<D3D10::CResource> CreateOn(D3D10::IDevice& device, D3D10DDIRESOURCE_TYPE dimension,
                                                  DXGI_FORMAT format, uint32_t width, uint32_t height,
                                                  uint32_t bindFlags, uint32_t miscFlags = 0, uint32_t stride = 0)
    {
        // The arguments point into this vector, so it has to live until CreateResource returns.
        const std::vector<D3D10DDI_MIPINFO> chain = MipChain(width, height, 1, 1);
        // Fields not set below stay zero, among them the pointer to initial data, so a test has to
        // write the contents it wants to rely on.
        D3D11DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = chain.data();
        arguments.ResourceDimension = dimension;
        arguments.BindFlags = bindFlags;
        arguments.MiscFlags = miscFlags;
        arguments.Format = format;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = 1;
        arguments.ArraySize = 1;
        arguments.ByteStride = stride;
        return device.CreateResource(&arguments, nullptr, nullptr);
    }

    // The first bytes of a resource as the processor left them.
    std::vector<uint8_t> ReadBack(D3D10::CResource& resource, size_t size)
    {
        // Commands still waiting in the batch have to be submitted before the mapping, or their
        // writes would be missing from the bytes.
        EXPECT_EQ(Device->Flush(), Orrin3D::Status::Success);
        // The bytes start as zeros and stay so if the mapping fails. The size must fit the mapped
        // subresource, and for a texture it should stay within the first row, because rows may be
        // padded.
        std::vector<uint8_t> bytes(size);
        if (const std::optional<SMapping> mapping = Map(resource, 0, D3D10_DDI_MAP_READ)) {
            std::memcpy(bytes.data(), mapping->Mapped.Data, size);
            Unmap(*mapping);
        }
        return bytes;
    }

    D3D10::CRef<D3D10::CResource> Buffer(uint32_t bytes, uint32_t bindFlags, uint32_t miscFlags = 0,
                                         uint32_t stride = 0)
    {
        // A buffer's size in bytes goes in as its width, with a height of 1.
        return Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, bytes, 1, bindFlags, miscFlags, stride);
    }

    // Processor and Session are constructed from Kernel, so it has to be declared before them.
    // Device comes last and is released before what it runs on.
    Host::CKernel Kernel;
    Host::CGraphicsProcessor Processor{Kernel};
    Host::CKernelSession Session{Kernel};
    D3D10::SAdapter Adapter = {};
    D3D11DDI_CORELAYER_DEVICECALLBACKS Callbacks = {};
    D3D10DDIARG_CREATEDEVICE Arguments = {};
    std::vector<HRESULT> RuntimeErrors;
    D3D10::CRef<D3D10::CDevice> Device;
};

// The runtime's private memory for a handle holds the object's address.
template <typename T>
struct SHandle {
    explicit SHandle(T* object) : Object(object) {}
    // The handle points at the Object member itself, so this struct must outlive the handle's use
    // and stay in place. It holds no reference to the object.
    D3D10DDI_HRESOURCE Resource() { return {&Object}; }
    T* Object;
};

} // namespace Tests
