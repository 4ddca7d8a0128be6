#pragma once
// The engine's renderer choice comes from one environment variable; "software" means the engine
// and the client it runs use no GL.
namespace engine {

inline constexpr const char* kRendererVariable = "ENGINE_RENDERER";
inline constexpr const char* kSoftwareRenderer = "software";

// "software" or "default", read from the environment now.
const char* rendererFromEnvironment();

}  // namespace engine
