-- nvim-dap: tessel-dap for the tesselbasic file type, with a configuration
-- for each target. A board's gdb server and image are asked for at launch.
local dap = require("dap")
dap.adapters.tessel = { type = "executable", command = "tessel-dap" }
dap.configurations.tesselbasic = {
  { type = "tessel", request = "launch", name = "Debug on the host",
    program = "${file}", target = "host", stopOnEntry = true },
  { type = "tessel", request = "launch", name = "Debug on the emulator",
    program = "${file}", target = "emulator", stopOnEntry = true },
  { type = "tessel", request = "launch", name = "Debug on a board",
    program = "${file}", target = "board",
    remote = function()
      return vim.fn.input("gdb server (host:port): ", "localhost:3333")
    end,
    image = function()
      return vim.fn.input("the board's image: ", "/usr/local/share/tessel/firmware/tessel_fw.elf", "file")
    end },
}
