#pragma once

namespace nov {

class ComponentHolder;

// Sets up movies: the movie layer type (its sound in the sound device's mixer at the audio
// manager's class volumes) and the executor of the movie commands 240-242. Needs the layer
// manager and, for sound, the audio wiring before it.
void wireMovies(ComponentHolder& holder);

} // namespace nov
