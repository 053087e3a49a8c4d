/* The process work of one run of vexdrift, for the C yardsticks of
 * bench/whole_run.sh, in the order the run does it: the same system calls,
 * with nothing of the program's own bookkeeping around them. */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

static struct sigaction saved_interrupt, saved_quit, saved_suspend, saved_pipe,
    saved_background_output, saved_background_input, saved_terminate, saved_hangup, saved_continue;

static void on_termination(int signal) { (void)signal; }
static void on_continue(int signal) { (void)signal; }

/* Closed standard streams would be opened on /dev/null. */
static void check_standard_streams(void) {
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
}

static void install(int signal, void (*handler)(int), struct sigaction* saved, int flags) {
  struct sigaction action = {.sa_handler = handler, .sa_flags = flags};
  sigaction(signal, NULL, saved);
  if (saved->sa_handler != SIG_IGN) sigaction(signal, &action, NULL);
}

/* Break checking off, output in the background allowed, and termination
 * requests handled: the console session's start before the line settings. */
static void take_signals(void) {
  struct sigaction ignore = {.sa_handler = SIG_IGN};
  sigaction(SIGINT, &ignore, &saved_interrupt);
  sigaction(SIGQUIT, &ignore, &saved_quit);
  sigaction(SIGTSTP, &ignore, &saved_suspend);
  sigaction(SIGPIPE, &ignore, &saved_pipe);
  sigaction(SIGTTOU, &ignore, &saved_background_output);
  sigaction(SIGTTIN, &ignore, &saved_background_input);
  install(SIGTERM, on_termination, &saved_terminate, 0);
  install(SIGHUP, on_termination, &saved_hangup, 0);
}

static void take_continue_signal(void) {
  install(SIGCONT, on_continue, &saved_continue, SA_RESTART);
}

/* Root holds the current directory for its checks of the path, and a file
 * size limit made a short write. */
static void start_file_system(void) {
  if (geteuid() != 0) {
    /* A run that is not root asks whether capabilities override file rights. */
    struct {
      uint32_t version;
      int pid;
    } header = {0x20080522, 0};
    uint32_t data[6];
    syscall(SYS_capget, &header, data);
  } else {
    getuid(); /* who started it: counted among the path's changers */
    guarded_directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  signal(SIGXFSZ, SIG_IGN);
}

/* Break checking, termination and continuation as before the run; the
 * background output setting is given back last, after the line settings. */
static void give_signals_back(void) {
  /* The deployment is written: the signals a run is ended with are held
   * from here to the exit. */
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGQUIT);
  sigaddset(&held, SIGPIPE);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_BLOCK, &held, NULL);
  sigaction(SIGINT, &saved_interrupt, NULL);
  sigaction(SIGQUIT, &saved_quit, NULL);
  sigaction(SIGTSTP, &saved_suspend, NULL);
  sigaction(SIGPIPE, &saved_pipe, NULL);
  sigaction(SIGTERM, &saved_terminate, NULL);
  sigaction(SIGHUP, &saved_hangup, NULL);
  sigaction(SIGCONT, &saved_continue, NULL);
}

static void give_background_output_back(void) {
  sigaction(SIGTTOU, &saved_background_output, NULL);
  sigaction(SIGTTIN, &saved_background_input, NULL);
}
