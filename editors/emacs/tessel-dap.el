;; dap-mode: tessel-dap for the debugger type tessel, with a template for
;; each target; the program is the file of the buffer.
(require 'dap-mode)
(dap-register-debug-provider
 "tessel"
 (lambda (conf)
   (setq conf (plist-put conf :dap-server-path '("tessel-dap")))
   (unless (plist-get conf :program)
     (setq conf (plist-put conf :program (buffer-file-name))))
   conf))
(dap-register-debug-template
 "tessel: host"
 (list :type "tessel" :request "launch" :name "tessel: host" :target "host" :stopOnEntry t))
(dap-register-debug-template
 "tessel: emulator"
 (list :type "tessel" :request "launch" :name "tessel: emulator" :target "emulator" :stopOnEntry t))
(dap-register-debug-template
 "tessel: board"
 (list :type "tessel" :request "launch" :name "tessel: board" :target "board" :remote "localhost:3333"
       :image "/usr/local/share/tessel/firmware/tessel_fw.elf"))
