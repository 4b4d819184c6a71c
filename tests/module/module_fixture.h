// A fixture that starts the module as a host would (start-up through the descriptor, servers
// activated through the server table) against the in-test host, and resets every module-wide
// value afterwards so tests stay independent.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/buffer.h"
#include "fake_host.h"
#include "module/database.h"
#include "module/global.h"

extern "C" HostModuleDescriptor _mod_descrip;

class ModuleTest : public ::testing::Test {
protected:
    struct Handler {
        HostInstanceFuncs inst{};
        HostItemFuncs item{};
        HostRenderFuncs rend{};
        union {
            HostShaderHandler shader;
            HostPixelFilterHandler pixel;
            HostImageFilterHandler image;
        };
        Handler() : shader{} {}
    };

    void SetUp() override
    {
        global_func = fakeHostLookup();
        ASSERT_NE(_mod_descrip.startup(), nullptr);
    }

    void TearDown() override
    {
        // A render that was started ends before its instances go, as a host would end it.
        if (rendering)
            for (auto &created : instances)
                if (created.handler->rend.cleanup)
                    created.handler->rend.cleanup(created.instance);
        for (auto &created : instances)
            created.handler->inst.destroy(created.instance);
        instances.clear();
        _mod_descrip.shutdown(nullptr);
        EXPECT_EQ(host.liveLockGroups, 0) << "shut-down gives every lock group back";
        shaderMode = 0;
        LightWaveVer = 0;
        global_func = nullptr;
    }

    // Activates the handler server `name` of class `className` as a host offering item
    // functions (or not) would.
    Handler *activate(const char *className, const char *name, bool itemFunctions = true)
    {
        auto handler = std::make_unique<Handler>();
        handler->shader.inst = &handler->inst;
        handler->shader.item = itemFunctions ? &handler->item : nullptr;
        handler->shader.rend = &handler->rend;
        for (const HostServerRecord *server = _mod_descrip.servers; server->className; ++server) {
            if (std::strcmp(server->className, className) == 0 &&
                std::strcmp(server->name, name) == 0) {
                EXPECT_EQ(server->activate(HOST_ACTIVATE_VERSION, fakeHostLookup(),
                                           &handler->shader, nullptr),
                          HOST_AFUNC_OK);
                handlers.push_back(std::move(handler));
                return handlers.back().get();
            }
        }
        ADD_FAILURE() << "no server " << name;
        return nullptr;
    }

    // Creates an instance of a server; shaders get `surface` as their context.
    HostInstance create(const char *className, const char *name, void *surface = nullptr)
    {
        Handler *handler = activate(className, name);
        HostError error = nullptr;
        HostInstance instance = handler->inst.create(handler->inst.priv, surface, &error);
        EXPECT_NE(instance, nullptr) << (error ? error : "");
        instances.push_back({handler, instance});
        return instance;
    }

    void destroy(HostInstance instance)
    {
        for (auto it = instances.begin(); it != instances.end(); ++it) {
            if (it->instance == instance) {
                it->handler->inst.destroy(instance);
                instances.erase(it);
                return;
            }
        }
    }

    // Runs init(render) of every instance, in creation order.
    void renderStart()
    {
        rendering = true;
        for (auto &created : instances)
            if (created.handler->rend.init)
                created.handler->rend.init(created.instance, HOST_INIT_RENDER);
    }

    FakeHost host;
    bool rendering = false;
    struct Created {
        Handler *handler;
        HostInstance instance;
    };
    std::vector<std::unique_ptr<Handler>> handlers;
    std::vector<Created> instances;
};
