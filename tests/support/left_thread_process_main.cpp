// A process whose main thread ends while another thread stays blocked, as Wine now and then
// leaves a test program: the main thread is a zombie and the process lives on until it is
// killed.

#include <pthread.h>
#include <unistd.h>

namespace {

void* WaitForever(void* /*unused*/) {
  for (;;) pause();
}

}  // namespace

int main() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, WaitForever, nullptr) != 0) return 1;
  pthread_exit(nullptr);
}
