// A scene with an "earth" anchor, a recording device and a route file written from a string.
#pragma once

#include "route/route_file.h"
#include "route/route_graph.h"
#include "scene/render_device.h"
#include "scene/router_object.h"
#include "scene/scene_list.h"
#include "tests/support/render_recording.h"
#include "tests/support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

struct RouteScene : ::testing::Test {
    RenderDevice *device = nullptr;
    TempFolder temp{"route"};
    std::filesystem::path folder = temp.path();

    void SetUp() override
    {
        device = render_device_create_recording(640, 480);
        scene_object_create(0, 0, "earth");
        setenv("PARVELA_DEBUG", "1", 1);
    }
    void TearDown() override
    {
        scene_free_all();
        route_graph_release();
        render_device_release(device);
        unsetenv("PARVELA_DEBUG");
    }
    std::string write_file(const std::string &text)
    {
        std::filesystem::path path = folder / "route.txt";
        std::ofstream(path) << text;
        return path.string();
    }
    // Loads the text as the route file and returns the debug texts written meanwhile.
    std::string load(const std::string &text)
    {
        std::string path = write_file(text);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(load_route_file(path.c_str()));
        // As the Initialise phase does: the scene draws what was read.
        if (SceneObject *earth = scene_object_find("earth")) route_objects_create(earth);
        return ::testing::internal::GetCapturedStderr();
    }
};
