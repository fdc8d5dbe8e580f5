import { ChevronDown, ChevronUp } from "lucide-react";
import {
  createContext,
  useCallback,
  useContext,
  useMemo,
  useRef,
  useState,
  type ComponentPropsWithoutRef,
  type ReactNode,
} from "react";
import { cn } from "../lib/cn";

type CardSelectContextValue = { isOpen: boolean; open: () => void; close: () => void };

const CardSelectContext = createContext<CardSelectContextValue | null>(null);

/** Opens and closes the surrounding `CardSelect` from content inside it. */
export function useCardSelect(): CardSelectContextValue {
  const context = useContext(CardSelectContext);
  if (!context) throw new Error("useCardSelect must be used inside a CardSelect");
  return context;
}

export type CardSelectProps = Omit<ComponentPropsWithoutRef<"div">, "children"> & {
  header: ReactNode;
  children?: ReactNode;
  /** Keyboard focus is on the card (decided by the caller). */
  focused?: boolean;
};

export function CardSelect({ header, children, focused = false, className, tabIndex = -1, ...props }: CardSelectProps) {
  const [isOpen, setOpen] = useState(false);
  const outer = useRef<HTMLDivElement>(null);

  const open = useCallback(() => setOpen(true), []);
  const close = useCallback(() => {
    setOpen(false);
    // Give focus back once the body is gone, so the caller's keyboard handling continues here.
    requestAnimationFrame(() => outer.current?.focus());
  }, []);
  const value = useMemo(() => ({ isOpen, open, close }), [isOpen, open, close]);

  return (
    <CardSelectContext.Provider value={value}>
      <div
        ref={outer}
        tabIndex={tabIndex}
        data-state={isOpen ? "open" : "closed"}
        className={cn(
          "overflow-hidden rounded-lg outline-none",
          isOpen ? "border-2 border-[#1A1A1A]" : "border border-[#E8E5E0]",
          !isOpen && focused && "ring-2 ring-black/10",
          className,
        )}
        {...props}
      >
        <div
          role="button"
          aria-expanded={isOpen}
          className="flex cursor-pointer items-center gap-2.5 px-3.5 py-2.5"
          onClick={() => (isOpen ? setOpen(false) : setOpen(true))}
        >
          <div className="min-w-0 flex-1">{header}</div>
          {isOpen ? (
            <ChevronUp aria-hidden="true" className="size-3.5 shrink-0 text-[#9C9792]" />
          ) : (
            <ChevronDown aria-hidden="true" className="size-3.5 shrink-0 text-[#9C9792]" />
          )}
        </div>
        {isOpen && <div className="border-t border-[#E8E5E0] px-2 py-1.5">{children}</div>}
      </div>
    </CardSelectContext.Provider>
  );
}
