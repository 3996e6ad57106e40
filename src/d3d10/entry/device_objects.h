// Every kind of object that the runtime's handles hold, whole, for the code that counts their references.
#pragma once

#include "d3d10/device/command_list.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
